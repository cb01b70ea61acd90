# What every target of the project's own code shares.

# The warnings, on an INTERFACE target that each of our targets links, so that
# nothing else (a packager's flags, code generated or brought in) inherits
# them. They are errors only where CMAKE_COMPILE_WARNING_AS_ERROR is on: the
# presets and CI. A packager's plain build with another compiler, whose
# warnings nobody here has seen, still builds.
add_library(sortivo_options INTERFACE)
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(sortivo_options INTERFACE -Wall -Wextra -Wpedantic)
endif()

# sortivo_include_root(<target>)
# Makes the folder of the current CMakeLists.txt the target's include path,
# and that of whatever links it, as "<folder>/file.h": a folder of its own
# under the build tree holds only a link to this source folder. A library sees
# its own headers and those of the libraries it links, nothing above them.
function(sortivo_include_root target)
    get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
    set(root ${PROJECT_BINARY_DIR}/include/${folder})
    file(MAKE_DIRECTORY ${root})
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/${folder} SYMBOLIC)
    target_include_directories(${target} PUBLIC ${root})
endfunction()
