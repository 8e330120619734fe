# The browser build's pages: a folder holding index.html with its script morvelin-page.js, the
# program as morvelin.js and morvelin.wasm, the web app manifest morvelin.webmanifest with the
# icons it names, morvelin-192.png and morvelin-512.png, the page's own icon morvelin.png (32
# pixels), all made at build time with Netpbm from the picture the other builds carry
# (resources/morvelin-icon.pam) by the packaging's own icon step, and the worker that keeps them
# for use offline, morvelin-worker.js, its cache named for a hash of those files.
#
#   morvelin_web_page(<target> <folder> <library>...)
#
# Run as a script, it writes the worker into a folder that holds the other files:
#   cmake -DFOLDER=<folder> -DWORKER=<morvelin-worker.js.in> -P WebPage.cmake

# What the worker keeps: everything the page loads.
set(MORVELIN_WEB_CACHED index.html morvelin-page.js morvelin.js morvelin.wasm morvelin.webmanifest
    morvelin.png morvelin-192.png morvelin-512.png)

if(CMAKE_SCRIPT_MODE_FILE)
    # Each file's name and hash, then the hash of that list: a change to any file, or to which
    # files there are, is a new name. Sixteen hex digits are plenty to tell builds apart.
    set(listing "")
    set(MORVELIN_WEB_CACHED_JS "")
    foreach(name IN LISTS MORVELIN_WEB_CACHED)
        file(SHA256 ${FOLDER}/${name} hash)
        string(APPEND listing "${hash}  ${name}\n")
        list(APPEND MORVELIN_WEB_CACHED_JS "'${name}'")
    endforeach()
    string(SHA256 MORVELIN_WEB_HASH "${listing}")
    string(SUBSTRING ${MORVELIN_WEB_HASH} 0 16 MORVELIN_WEB_HASH)
    list(JOIN MORVELIN_WEB_CACHED_JS ", " MORVELIN_WEB_CACHED)
    configure_file(${WORKER} ${FOLDER}/morvelin-worker.js @ONLY)
    return()
endif()

find_program(MORVELIN_PAMENLARGE pamenlarge)
find_program(MORVELIN_PAMTOPNG pamtopng)
if(NOT MORVELIN_PAMENLARGE OR NOT MORVELIN_PAMTOPNG)
    message(FATAL_ERROR "The page's icon is made with Netpbm's pamenlarge and pamtopng (Debian package netpbm; scripts/setup web)")
endif()

set(MORVELIN_ICON_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/Packaging.cmake)
set(MORVELIN_WEB_PAGE_SCRIPT ${CMAKE_CURRENT_LIST_FILE})
set(MORVELIN_RELEASE_ZIP_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/ReleaseZip.cmake)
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
    foreach(name index.html morvelin-page.js morvelin.webmanifest)
        configure_file(${PROJECT_SOURCE_DIR}/resources/web/${name} ${folder}/${name} COPYONLY)
    endforeach()
    set(icons "")
    foreach(size 32 192 512)
        math(EXPR factor "${size} / 32")
        if(size EQUAL 32)
            set(icon ${folder}/morvelin.png)
        else()
            set(icon ${folder}/morvelin-${size}.png)
        endif()
        add_custom_command(OUTPUT ${icon}
            COMMAND ${CMAKE_COMMAND} -DMODE=icon -DFACTOR=${factor} -DINPUT=${PROJECT_SOURCE_DIR}/resources/morvelin-icon.pam
                    -DOUTPUT=${icon} -DPAMENLARGE=${MORVELIN_PAMENLARGE} -DPAMTOPNG=${MORVELIN_PAMTOPNG} -P ${MORVELIN_ICON_SCRIPT}
            DEPENDS ${PROJECT_SOURCE_DIR}/resources/morvelin-icon.pam ${MORVELIN_ICON_SCRIPT}
            COMMENT "Making the page's icon at ${size} pixels"
            VERBATIM)
        list(APPEND icons ${icon})
    endforeach()
    add_custom_target(${target}_icon ALL DEPENDS ${icons})
    # After the link, over all the page's files. The .wasm is no output the build knows by name:
    # it comes with the .js, by the same link, and the target stands for it.
    set(worker ${folder}/morvelin-worker.js)
    set(worker_source ${PROJECT_SOURCE_DIR}/resources/web/morvelin-worker.js.in)
    set(cached ${MORVELIN_WEB_CACHED})
    list(REMOVE_ITEM cached morvelin.wasm)
    list(TRANSFORM cached PREPEND ${folder}/)
    add_custom_command(OUTPUT ${worker}
        COMMAND ${CMAKE_COMMAND} -DFOLDER=${folder} -DWORKER=${worker_source} -P ${MORVELIN_WEB_PAGE_SCRIPT}
        DEPENDS ${target} $<TARGET_FILE:${target}> ${cached} ${worker_source} ${MORVELIN_WEB_PAGE_SCRIPT}
        COMMENT "Writing the page's worker, its cache named for the files' hash"
        VERBATIM)
    add_custom_target(${target}_worker ALL DEPENDS ${worker})
endfunction()

# The folder as one archive, morvelin-<version>-web.zip, unpacking to a folder of that name:
# what any static file server can serve, the licence beside the page as LICENSE.txt. The entries
# go in sorted, each readable by all and writable by its owner, zipped as every release zip is
# (ReleaseZip.cmake): the same bytes wherever and whenever it is built.
function(morvelin_web_archive target folder)
    find_program(MORVELIN_ZIP zip)
    if(NOT MORVELIN_ZIP)
        message(FATAL_ERROR "The page's archive is made with Info-ZIP's zip (Debian package zip; scripts/setup web)")
    endif()
    set(name morvelin-${PROJECT_VERSION}-web)
    set(stage ${CMAKE_CURRENT_BINARY_DIR}/archive)
    set(archive ${CMAKE_CURRENT_BINARY_DIR}/${name}.zip)
    set(names ${MORVELIN_WEB_CACHED} morvelin-worker.js)
    list(TRANSFORM names PREPEND ${folder}/ OUTPUT_VARIABLE files)
    list(APPEND names LICENSE.txt)
    list(SORT names)
    list(TRANSFORM names PREPEND ${name}/ OUTPUT_VARIABLE entries)
    list(JOIN entries "|" entries_arg)
    file(MAKE_DIRECTORY ${stage})
    add_custom_command(OUTPUT ${archive}
        COMMAND ${CMAKE_COMMAND} -E rm -rf ${name} ${archive}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${name}
        COMMAND ${CMAKE_COMMAND} -E copy ${files} ${name}
        COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/LICENSE ${name}/LICENSE.txt
        COMMAND chmod 0644 ${entries}
        COMMAND ${CMAKE_COMMAND} -DZIP=${MORVELIN_ZIP} -DOUTPUT=${archive} -DDIR=${stage} -DENTRIES=${entries_arg}
                -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -P ${MORVELIN_RELEASE_ZIP_SCRIPT}
        WORKING_DIRECTORY ${stage}
        DEPENDS ${target}_worker ${folder}/morvelin-worker.js ${PROJECT_SOURCE_DIR}/LICENSE ${MORVELIN_RELEASE_ZIP_SCRIPT}
        COMMENT "Archiving the page as ${name}.zip"
        VERBATIM)
    add_custom_target(${target}_archive ALL DEPENDS ${archive})
endfunction()
