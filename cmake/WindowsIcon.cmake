# Run as a script: cmake -DINPUT=<icon.pam> -DOUTPUT=<icon.rc> -P WindowsIcon.cmake
#
# Writes the application icon as resource statements: one 32 x 32, 32-bit image (RT_ICON 1)
# and the icon directory MAINICON (RT_GROUP_ICON) that names it. The data are written as
# 16-bit words because a resource script can hold raw data but CMake can't write binary files.

file(READ "${INPUT}" header LIMIT 128)
string(FIND "${header}" "ENDHDR\n" end)
if(NOT header MATCHES "^P7\n" OR end EQUAL -1)
    message(FATAL_ERROR "${INPUT} is not a PAM picture")
endif()
string(SUBSTRING "${header}" 0 ${end} header)
foreach(key WIDTH HEIGHT DEPTH MAXVAL TUPLTYPE)
    if(NOT header MATCHES "\n${key} ([^\n]+)")
        message(FATAL_ERROR "${INPUT} has no ${key}")
    endif()
    set(${key} "${CMAKE_MATCH_1}")
endforeach()
if(NOT (WIDTH EQUAL 32 AND HEIGHT EQUAL 32 AND DEPTH EQUAL 4 AND MAXVAL EQUAL 255 AND TUPLTYPE STREQUAL "RGB_ALPHA"))
    message(FATAL_ERROR "${INPUT} is not a 32 x 32 RGBA picture")
endif()
math(EXPR offset "${end} + 7")
file(READ "${INPUT}" rgba OFFSET ${offset} HEX)
string(LENGTH "${rgba}" length)
if(NOT length EQUAL 8192)
    message(FATAL_ERROR "${INPUT} holds ${length} hex digits of pixels, not 32 x 32 x 4 bytes")
endif()

# Little-endian hex of a number in `bytes` bytes.
function(le value bytes out)
    set(hex "")
    foreach(i RANGE 1 ${bytes})
        math(EXPR byte "${value} & 255" OUTPUT_FORMAT HEXADECIMAL)
        string(SUBSTRING "${byte}" 2 -1 byte)
        string(LENGTH "${byte}" n)
        if(n EQUAL 1)
            set(byte "0${byte}")
        endif()
        string(APPEND hex "${byte}")
        math(EXPR value "${value} >> 8")
    endforeach()
    set(${out} "${hex}" PARENT_SCOPE)
endfunction()

# The image: a BITMAPINFOHEADER of twice the height (colour and mask), the BGRA rows bottom-up,
# then the mask, a bit per pixel, rows padded to 32 bits: set where the pixel is transparent.
set(size_of_image 4264)
le(40 4 biSize)
le(32 4 biWidth)
le(64 4 biHeight)
le(1 2 biPlanes)
le(32 2 biBitCount)
le(0 4 zero4)
le(4224 4 biSizeImage)
set(image "${biSize}${biWidth}${biHeight}${biPlanes}${biBitCount}${zero4}${biSizeImage}${zero4}${zero4}${zero4}${zero4}")
set(mask "")
foreach(row RANGE 31 0 -1)
    set(bits 0)
    foreach(column RANGE 0 31)
        math(EXPR at "(${row} * 32 + ${column}) * 8")
        string(SUBSTRING "${rgba}" ${at} 8 pixel)
        string(SUBSTRING "${pixel}" 0 2 r)
        string(SUBSTRING "${pixel}" 2 2 g)
        string(SUBSTRING "${pixel}" 4 2 b)
        string(SUBSTRING "${pixel}" 6 2 a)
        string(APPEND image "${b}${g}${r}${a}")
        # Bits run from the most significant one of each byte, bytes in order.
        if(a STREQUAL "00")
            math(EXPR bits "${bits} | (1 << (31 - ${column}))")
        endif()
    endforeach()
    foreach(shift 24 16 8 0)
        math(EXPR byte "(${bits} >> ${shift}) & 255")
        le(${byte} 1 hex)
        string(APPEND mask "${hex}")
    endforeach()
endforeach()
string(APPEND image "${mask}")

# The directory: reserved, type 1 (icon), one entry: 32 x 32, no palette, 1 plane, 32 bits,
# the image's size and its resource id.
le(${size_of_image} 4 bytes_in_res)
set(directory "0000010001002020000001002000${bytes_in_res}0100")

function(words hex out)
    string(REGEX REPLACE "(..)(..)" "0x\\2\\1, " text "${hex}")
    string(REGEX REPLACE ", $" "" text "${text}")
    string(REPEAT "0x...., " 16 line)
    string(REGEX REPLACE "(${line})" "\\1\n    " text "${text}")
    set(${out} "${text}" PARENT_SCOPE)
endfunction()
words("${image}" image_words)
words("${directory}" directory_words)
file(WRITE "${OUTPUT}" "// Generated from morvelin-icon.pam by cmake/WindowsIcon.cmake; edits are lost.
1 3
BEGIN
    ${image_words}
END

MAINICON 14
BEGIN
    ${directory_words}
END
")
