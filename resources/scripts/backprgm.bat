# Copies the program files (the program, these scripts, the help file, the
# sample rich texts) into the folder given.
# Started by Velmora from its data directory with the folder as its one
# argument; see FileUtil.sh.
. ./FileUtil.sh
RESTART=yes
wait_for_program
check_folder "$1"

[ -w "$FOLDER" ] || fail "The folder \"$FOLDER\" cannot be written to."
for _f in FileUtil.sh BackAll.bat RstrAll.bat RstrUtil.bat RstrGst.bat RstrBudg.bat RstrToDo.bat RstrSeat.bat \
          backprgm.bat BkMerge.bat UNMERGE.BAT kestran.hlp sample.rtf sample2.rtf; do
  _n=$(ci_find "$DATA" "$_f") || continue
  cp -p "$DATA/$_n" "$FOLDER/$_n" 2>/dev/null || fail "Copying \"$_n\" to \"$FOLDER\" failed (is the disk full?)."
done
if [ -n "$VELMORA_EXE" ] && [ -f "$VELMORA_EXE" ]; then
  cp -p "$VELMORA_EXE" "$FOLDER/" 2>/dev/null || fail "Copying the program to \"$FOLDER\" failed (is the disk full?)."
fi
done_ok "The program files were backed up to \"$FOLDER\"."
