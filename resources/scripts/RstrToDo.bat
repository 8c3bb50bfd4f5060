# Restores the ten to-do lists from the folder given.
# Started by Velmora from its data directory with the folder as its one
# argument; see FileUtil.sh.
. ./FileUtil.sh
RESTART=yes
wait_for_program
check_folder "$1"
restore "$TODO_TABLES" "" ""
done_ok "The to-do lists were restored from \"$FOLDER\"."
