# Restores the utility data from the folder given: the settings record (names,
# captions, backup folder, print layouts), the print centre's paper notes, the
# sample wording and the maps; all that is not guests, budget, to-do or seating.
# Started by Velmora from its data directory with the folder as its one
# argument; see FileUtil.sh.
. ./FileUtil.sh
RESTART=yes
wait_for_program
check_folder "$1"
restore "$UTIL_TABLES" "$UTIL_FILES" "$UTIL_DIRS"
done_ok "The utility data (settings, paper notes, sample wordings and maps) was restored from \"$FOLDER\"."
