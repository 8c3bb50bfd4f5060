# Packs this copy's guest list into "Merge.zip" in the folder given, as the
# table MergeG, for the keeper of the master guest list. The program keeps
# running: it saved its tables before starting this.
# Started by Velmora from its data directory with the folder as its one
# argument; see FileUtil.sh.
. ./FileUtil.sh
check_folder "$1"
[ -w "$FOLDER" ] || fail "The folder \"$FOLDER\" cannot be written to."
_dat=$(ci_find "$DATA" GuestLst.DAT) || fail "There is no guest list in \"$DATA\"."
STAGE=$(mktemp -d "${TMPDIR:-/tmp}/velmora-merge.XXXXXX") || fail "There is no room for a temporary folder."
cp -p "$DATA/$_dat" "$STAGE/MergeG.DAT" || fail "Reading the guest list failed."
for _x in IDX BLB; do
  if _n=$(ci_find "$DATA" "GuestLst.$_x"); then
    cp -p "$DATA/$_n" "$STAGE/MergeG.$_x" || fail "Reading the guest list failed."
  fi
done
(cd "$STAGE" && zip -q -X Merge.zip MergeG.*) || fail "Packing the guest list failed."
if ! cp "$STAGE/Merge.zip" "$FOLDER/.Merge.zip.$$" 2>/dev/null; then
  rm -f "$FOLDER/.Merge.zip.$$"
  fail "Writing \"Merge.zip\" to \"$FOLDER\" failed (is the disk full?)."
fi
mv -f "$FOLDER/.Merge.zip.$$" "$FOLDER/Merge.zip" || fail "Writing \"Merge.zip\" to \"$FOLDER\" failed."
rm -rf "$STAGE"
STAGE=
done_ok
