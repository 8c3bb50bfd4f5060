# Restores the seating tree from the folder given.
# Started by Velmora from its data directory with the folder as its one
# argument; see FileUtil.sh.
. ./FileUtil.sh
RESTART=yes
wait_for_program
check_folder "$1"
restore "" "$SEAT_FILES" ""
done_ok "The seating tree was restored from \"$FOLDER\"."
