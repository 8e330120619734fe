# The browser build's pages: a folder holding index.html (resources/web/index.html), the
# program as morvelin.js and morvelin.wasm, and the page's icon morvelin.png, made at build time
# with Netpbm from the picture the other builds carry (resources/morvelin-icon.pam), by the
# packaging's own icon step at 32 pixels.
#
#   morvelin_web_page(<target> <folder> <library>...)

find_program(MORVELIN_PAMENLARGE pamenlarge)
find_program(MORVELIN_PAMTOPNG pamtopng)
if(NOT MORVELIN_PAMENLARGE OR NOT MORVELIN_PAMTOPNG)
    message(FATAL_ERROR "The page's icon is made with Netpbm's pamenlarge and pamtopng (Debian package netpbm; scripts/setup web)")
endif()

set(MORVELIN_ICON_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/Packaging.cmake)
set(MORVELIN_WEB_JS_LIBRARY ${PROJECT_SOURCE_DIR}/src/platform/web/web_page.js)

# emcc runs parts of itself with node, and they look for their modules (acorn, for the
# minifier) where Debian puts them; the node on PATH may be another one, which would not.
set(MORVELIN_WEB_NODE_PATH /usr/share/nodejs)
set(CMAKE_CXX_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env NODE_PATH=${MORVELIN_WEB_NODE_PATH})

set(morvelin_web_link_options
    # Sleep and the wait for input yield to the browser: the blocking message loop and run loop
    # are unwound and rewound around them.
    -sASYNCIFY
    -sASYNCIFY_IMPORTS=web_page_wait_input
    # Room for the saved stack at the deepest nesting of runs (RunNesting::MaxDepth): measured,
    # 152 bytes a run, 9.8 KB at depth 64.
    -sASYNCIFY_STACK_SIZE=32768
    --js-library ${MORVELIN_WEB_JS_LIBRARY}
    -sENVIRONMENT=web
    # No files to read and no eval: less to load.
    -sFILESYSTEM=0
    -sDYNAMIC_EXECUTION=0
    -sMALLOC=emmalloc)

function(morvelin_web_page target folder)
    add_executable(${target} src/main.cpp src/Unit1.cpp)
    target_link_libraries(${target} PRIVATE ${ARGN})
    target_link_options(${target} PRIVATE ${morvelin_web_link_options})
    set_target_properties(${target} PROPERTIES OUTPUT_NAME morvelin RUNTIME_OUTPUT_DIRECTORY ${folder}
                          LINK_DEPENDS ${MORVELIN_WEB_JS_LIBRARY})
    configure_file(${PROJECT_SOURCE_DIR}/resources/web/index.html ${folder}/index.html COPYONLY)
    set(icon ${folder}/morvelin.png)
    add_custom_command(OUTPUT ${icon}
        COMMAND ${CMAKE_COMMAND} -DMODE=icon -DFACTOR=1 -DINPUT=${PROJECT_SOURCE_DIR}/resources/morvelin-icon.pam -DOUTPUT=${icon}
                -DPAMENLARGE=${MORVELIN_PAMENLARGE} -DPAMTOPNG=${MORVELIN_PAMTOPNG} -P ${MORVELIN_ICON_SCRIPT}
        DEPENDS ${PROJECT_SOURCE_DIR}/resources/morvelin-icon.pam ${MORVELIN_ICON_SCRIPT}
        COMMENT "Making the page's icon"
        VERBATIM)
    add_custom_target(${target}_icon ALL DEPENDS ${icon})
endfunction()

# The folder as one archive, morvelin-<version>-web.zip, unpacking to a folder of that name:
# what any static file server can serve.
function(morvelin_web_archive target folder)
    set(name morvelin-${PROJECT_VERSION}-web)
    set(stage ${CMAKE_CURRENT_BINARY_DIR}/archive)
    set(archive ${CMAKE_CURRENT_BINARY_DIR}/${name}.zip)
    set(files ${folder}/index.html ${folder}/morvelin.js ${folder}/morvelin.wasm ${folder}/morvelin.png)
    add_custom_command(OUTPUT ${archive}
        COMMAND ${CMAKE_COMMAND} -E rm -rf ${stage}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${stage}/${name}
        COMMAND ${CMAKE_COMMAND} -E copy ${files} ${stage}/${name}
        COMMAND ${CMAKE_COMMAND} -E chdir ${stage} ${CMAKE_COMMAND} -E tar cf ${archive} --format=zip ${name}
        # The .wasm comes with the .js, by the same link.
        DEPENDS ${target} ${target}_icon ${folder}/index.html $<TARGET_FILE:${target}> ${folder}/morvelin.png
        COMMENT "Archiving the page as ${name}.zip"
        VERBATIM)
    add_custom_target(${target}_archive ALL DEPENDS ${archive})
endfunction()
