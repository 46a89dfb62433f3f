# cmake -DTIPS=tips.txt -DOUT=file.cpp -P TipsForTranslation.cmake
# Writes each tip of the tips file (one a line, blank lines left out, as the program reads
# them) as a QT_TRANSLATE_NOOP entry of the "twl::gui::Tips" context, for lupdate to take
# into the translation template. The file is read by lupdate only, never compiled.
file(READ ${TIPS} text)
string(REPLACE "\\" "\\\\" text "${text}")
string(REPLACE "\"" "\\\"" text "${text}")
string(REGEX REPLACE "[ \t\r]*\n[ \t\r\n]*" "\n" text "${text}")
string(STRIP "${text}" text)
string(REPLACE "\n" "\")\nQT_TRANSLATE_NOOP(\"twl::gui::Tips\", \"" text "${text}")
file(WRITE ${OUT}.new "// The tips of tips.txt, for lupdate.\n")
if(NOT text STREQUAL "")
    file(APPEND ${OUT}.new "QT_TRANSLATE_NOOP(\"twl::gui::Tips\", \"${text}\")\n")
endif()
file(RENAME ${OUT}.new ${OUT})
