# The program's own source files below ROOT, by their names relative to it:
# what the Qt boundary check (CheckQtBoundary) reads.
file(GLOB_RECURSE files RELATIVE ${ROOT}
  ${ROOT}/platform/*.h ${ROOT}/platform/*.hpp ${ROOT}/platform/*.cpp
  ${ROOT}/engine/*.h ${ROOT}/engine/*.cpp
  ${ROOT}/gui/*.h ${ROOT}/gui/*.cpp
  ${ROOT}/controls/*.h ${ROOT}/controls/*.cpp
  ${ROOT}/planner/*.h ${ROOT}/planner/*.cpp
  ${ROOT}/app/*.h ${ROOT}/app/*.cpp
  ${ROOT}/bench/*.h ${ROOT}/bench/*.cpp
  ${ROOT}/resources/*.cpp)
