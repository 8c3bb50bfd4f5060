# Restores the guest list (guests and groups) from the folder given.
# Started by Velmora from its data directory with the folder as its one
# argument; see FileUtil.sh.
. ./FileUtil.sh
RESTART=yes
wait_for_program
check_folder "$1"
restore "$GUEST_TABLES" "" ""
done_ok "The guest list and its groups were restored from \"$FOLDER\"."
