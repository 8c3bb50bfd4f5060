# Restores every data file of the planner from the folder given.
# Started by Velmora from its data directory with the folder as its one
# argument; see FileUtil.sh.
. ./FileUtil.sh
RESTART=yes
wait_for_program
check_folder "$1"
restore "$GUEST_TABLES $BUDGET_TABLES $TODO_TABLES $UTIL_TABLES" "$SEAT_FILES $UTIL_FILES" "$UTIL_DIRS"
done_ok "Every data file (guest list, groups, budget, to-do lists, seating, maps and settings) was restored from \"$FOLDER\"."
