# Unpacks the table MergeG (data, index and blob file) from the "Merge.zip"
# given into the data directory, for the guest-list merge. The MergeG of an
# earlier merge is removed first; an archive without MergeG.DAT and MergeG.IDX
# leaves no MergeG behind and ends with status 1.
# Started by Velmora from its data directory with the archive as its one
# argument; see FileUtil.sh.
. ./FileUtil.sh
for _x in DAT IDX BLB; do
  while _n=$(ci_find "$DATA" "MergeG.$_x"); do rm -f "$DATA/$_n" || break; done
done
[ -n "$1" ] || fail "No merge file was given."
[ -f "$1" ] || fail "The merge file \"$1\" does not exist."
STAGE=$(mktemp -d "$DATA/.velmora-unmerge.XXXXXX") || fail "The data folder \"$DATA\" cannot be written to."
unzip -qq -o -j -C "$1" MergeG.DAT MergeG.IDX MergeG.BLB -d "$STAGE" >/dev/null 2>&1
for _x in DAT IDX; do
  ci_find "$STAGE" "MergeG.$_x" >/dev/null || fail "\"$1\" is not a merge file: it holds no MergeG.$_x."
done
for _x in DAT IDX BLB; do
  if _n=$(ci_find "$STAGE" "MergeG.$_x"); then mv -f "$STAGE/$_n" "$DATA/MergeG.$_x"; fi
done
rm -rf "$STAGE"
STAGE=
done_ok
