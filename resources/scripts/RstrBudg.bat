# Restores the budget (categories, items and payers) from the folder given.
# Started by Velmora from its data directory with the folder as its one
# argument; see FileUtil.sh.
. ./FileUtil.sh
RESTART=yes
wait_for_program
check_folder "$1"
restore "$BUDGET_TABLES" "" ""
done_ok "The budget (categories, items and payers) was restored from \"$FOLDER\"."
