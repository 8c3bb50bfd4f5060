# Shared by the backup, restore and merge scripts of Velmora's file
# utilities; each of them sources this file from the data directory, its
# working directory. The program hands over:
#   $1            the folder (backup and restore) or the archive (unmerge),
#                 as one argument, blanks and all
#   VELMORA_PID   the program's process id: scripts that copy table files
#                 wait until it has ended, so every table is closed
#   VELMORA_EXE   the program, started again once a backup or restore is done
#
# A table is three files (.DAT data, .IDX index, .BLB blob) sharing its name,
# and a fourth (.TXJ) where the program was stopped in the middle of a
# commit: its journal, which the next open of the table finishes, so it goes
# and comes back with the table's files. Names are matched ignoring case, as
# the program matches them. Nothing in
# the data directory changes unless every file of a restore was first copied
# beside it, so a short or full disk leaves the data as it was.

DATA=$(pwd -P)
ERRFILE="$DATA/FileUtil.err"
OKFILE="$DATA/FileUtil.ok"

GUEST_TABLES="GuestLst Group"
BUDGET_TABLES="Budget1 Budget2 Who"
TODO_TABLES="Event0 Event1 Event2 Event3 Event4 Event5 Event6 Event7 Event8 Event9"
UTIL_TABLES="WedDat2"
UTIL_FILES="paper.txt invite.txt recept.txt respond.txt"
UTIL_DIRS="maps"
SEAT_FILES="Seating.dat"

# The entries of folder $1 named like the names in $2 (blank-separated)
# ignoring case, one "name/entry" line each, in the order of $2; names
# without an entry are left out. One listing for them all: starting
# programs is the slow part of a script.
ci_map() {
  ls -A "$1" 2>/dev/null | awk -v names="$2" '
    { entry[tolower($0)] = entry[tolower($0)] ? entry[tolower($0)] : $0; if (!($0 in exact)) exact[$0] = 1 }
    END {
      n = split(names, want, " ")
      for (i = 1; i <= n; i++) {
        w = want[i]
        if (w in exact) print w "/" w
        else if (tolower(w) in entry) print w "/" entry[tolower(w)]
      }
    }'
}

# The entry of folder $1 named $2 ignoring case; fails when there is none.
ci_find() {
  if [ -e "$1/$2" ]; then printf '%s' "$2"; return 0; fi
  _l=$(ci_map "$1" "$2")
  [ -n "$_l" ] && printf '%s' "${_l#*/}"
}

# The entry for name $2 in ci_map output $1; fails when there is none.
entry_of() {
  _nl='
'
  case "$_nl$1$_nl" in
    *"$_nl$2/"*) _r=${1#*"$2/"}; _r=${_r%%"$_nl"*}; printf '%s' "$_r" ;;
    *) return 1 ;;
  esac
}

wait_for_program() {
  [ -n "$VELMORA_PID" ] || return 0
  while kill -0 "$VELMORA_PID" 2>/dev/null; do sleep 0.2; done
}

restart_program() {
  if [ -n "$VELMORA_EXE" ] && [ -x "$VELMORA_EXE" ]; then
    (cd "$DATA" && nohup "$VELMORA_EXE" >/dev/null 2>&1 &)
  fi
}

# Says why nothing was done (on stderr and in FileUtil.err, which the program
# shows when it is next started), restarts the program and ends with status 1.
fail() {
  printf '%s\n' "$1" >&2
  rm -f "$OKFILE"
  printf '%s\n' "$1" > "$ERRFILE" 2>/dev/null
  [ -n "$STAGE" ] && rm -rf "$STAGE"
  [ "$RESTART" = yes ] && restart_program
  exit 1
}

# Ends with status 0; a message given says what was done, in FileUtil.ok,
# which the program shows when it is next started.
done_ok() {
  rm -f "$ERRFILE"
  [ -n "$1" ] && printf '%s\n' "$1" > "$OKFILE" 2>/dev/null
  [ "$RESTART" = yes ] && restart_program
  exit 0
}

# The folder argument: given, an existing folder, not the data directory.
check_folder() {
  [ -n "$1" ] || fail "No backup folder was given. Type the folder in \"Backup to/Restore from Path\"."
  [ -d "$1" ] || fail "The folder \"$1\" does not exist."
  _abs=$(cd "$1" 2>/dev/null && pwd -P) || fail "The folder \"$1\" cannot be opened."
  [ "$_abs" != "$DATA" ] || fail "The folder \"$1\" is the data folder itself."
  FOLDER=$_abs
}

# The names of the files of tables $1 (each with its extensions, the
# journal's too), files $2 and folders $3.
wanted() {
  for _t in $1; do printf '%s.DAT %s.IDX %s.BLB %s.TXJ ' "$_t" "$_t" "$_t" "$_t"; done
  printf '%s %s' "$2" "$3"
}

# The program's own leftovers under folder $1 go: temporaries of saves cut
# short ("NAME.XXXXXXXX.tmp", eight letters or digits) and maps set aside
# while their pictures changed ("NAME.XXXXXXXX.old"). They neither go into a
# backup nor come back with a restore.
drop_leftovers() {
  _t='[[:alnum:]][[:alnum:]][[:alnum:]][[:alnum:]][[:alnum:]][[:alnum:]][[:alnum:]][[:alnum:]]'
  find "$1" -type f \( -name "?*.$_t.tmp" -o -name "?*.$_t.old" \) -exec rm -f {} + 2>/dev/null
}

# Copies the data files of tables $1, files $2 and folders $3 into $FOLDER:
# all of them first into a folder beside their place, then moved in.
backup() {
  [ -w "$FOLDER" ] || fail "The folder \"$FOLDER\" cannot be written to."
  _have=$(ci_map "$DATA" "$(wanted "$1" "$2" "$3")")
  [ -n "$_have" ] || fail "There are no data files to back up in \"$DATA\"."
  _there=$(ci_map "$FOLDER" "$(wanted "$1" "$2" "$3")")
  STAGE=$(mktemp -d "$FOLDER/.velmora-backup.XXXXXX") || fail "The folder \"$FOLDER\" cannot be written to."
  set --
  _old_ifs=$IFS; IFS='
'
  for _l in $_have; do set -- "$@" "$DATA/${_l#*/}"; done
  IFS=$_old_ifs
  cp -pR "$@" "$STAGE/" 2>/dev/null || fail "Copying the data files to \"$FOLDER\" failed (is the disk full?). The backup was not made."
  drop_leftovers "$STAGE"
  # What the folder holds of an earlier backup under another spelling, and
  # its folders, go; files are replaced by the move.
  set --
  IFS='
'
  for _l in $_there; do
    _e=${_l#*/}
    _mine=$(entry_of "$_have" "${_l%%/*}") || _mine=
    if [ -d "$FOLDER/$_e" ] || [ "$_e" != "$_mine" ]; then set -- "$@" "$FOLDER/$_e"; fi
  done
  IFS=$_old_ifs
  [ $# -eq 0 ] || rm -rf "$@"
  mv -f "$STAGE"/* "$STAGE"/.[!.]* "$FOLDER/" 2>/dev/null
  [ -z "$(ls -A "$STAGE")" ] || fail "Moving the copies into \"$FOLDER\" failed."
  rm -rf "$STAGE"
  STAGE=
}

# Brings back from $FOLDER the tables $1, files $2 and folders $3 that it
# holds. A table comes back whole: its files missing from the backup are
# removed here too, so no index outlives its data file, and no journal left
# here is finished over the files that come back.
restore() {
  _files=$2
  _dirs=$3
  _src=$(ci_map "$FOLDER" "$(wanted "$1" "$_files" "$_dirs")")
  _tables=
  for _t in $1; do entry_of "$_src" "$_t.DAT" >/dev/null && _tables="$_tables $_t"; done
  _has=$_tables
  for _f in $_files $_dirs; do entry_of "$_src" "$_f" >/dev/null && _has=yes; done
  [ -n "$_has" ] || fail "The folder \"$FOLDER\" holds none of the files to restore. Nothing was restored."
  STAGE=$(mktemp -d "$DATA/.velmora-restore.XXXXXX") || fail "The data folder \"$DATA\" cannot be written to. Nothing was restored."
  # Only the files of whole tables (their data file there) and the files
  # and folders asked for.
  set --
  _names=
  for _t in $_tables; do
    for _x in DAT IDX BLB TXJ; do
      if _e=$(entry_of "$_src" "$_t.$_x"); then set -- "$@" "$FOLDER/$_e"; _names="$_names $_t.$_x"; fi
    done
  done
  for _f in $_files $_dirs; do
    if _e=$(entry_of "$_src" "$_f"); then set -- "$@" "$FOLDER/$_e"; _names="$_names $_f"; fi
  done
  cp -pR "$@" "$STAGE/" 2>/dev/null || fail "Copying from \"$FOLDER\" failed (is the disk full?). Nothing was restored."
  drop_leftovers "$STAGE"
  # Out go this table's files the backup lacks, other spellings of what
  # comes back, and the folders that come back whole.
  _here=$(ci_map "$DATA" "$(wanted "$_tables" "$_files" "$_dirs")")
  set --
  _old_ifs=$IFS; IFS='
'
  for _l in $_here; do
    _w=${_l%%/*}; _e=${_l#*/}
    if _s=$(entry_of "$_src" "$_w"); then
      case " $_names " in *" $_w "*) [ "$_s" = "$_e" ] && [ ! -d "$DATA/$_e" ] || set -- "$@" "$DATA/$_e" ;; esac
    else
      case "$_w" in *.DAT|*.IDX|*.BLB|*.TXJ) set -- "$@" "$DATA/$_e" ;; esac
    fi
  done
  IFS=$_old_ifs
  [ $# -eq 0 ] || rm -rf "$@"
  mv -f "$STAGE"/* "$DATA/" 2>/dev/null
  [ -z "$(ls -A "$STAGE")" ] || fail "Moving the restored files into \"$DATA\" failed."
  rm -rf "$STAGE"
  STAGE=
}
