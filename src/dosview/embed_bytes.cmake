# Writes a C++ source that holds the bytes of a file as an array:
#   cmake -DINPUT=file -DOUTPUT=source.cpp -DNAME=name -DNAMESPACE=ns -P embed_bytes.cmake
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" length)
math(EXPR size "${length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){16})" "\\1\n    " bytes "${bytes}")
file(WRITE ${OUTPUT} "// Made by embed_bytes.cmake from ${INPUT}; not to be edited.\n"
    "#include <cstddef>\n\nnamespace ${NAMESPACE} {\n\n"
    "extern const unsigned char ${NAME}Bytes[];\nextern const std::size_t ${NAME}Size;\n"
    "const unsigned char ${NAME}Bytes[] = {\n    ${bytes}\n};\n"
    "const std::size_t ${NAME}Size = ${size};\n\n} // namespace ${NAMESPACE}\n")
