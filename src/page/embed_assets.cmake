# Writes the page's style and script into a header, each as one raw string
# literal, for the page to embed:
#   cmake -DOUTPUT=page_assets.h -DSTYLE=page_style.css -DSCRIPT=page_script.js -P embed_assets.cmake
file(READ ${STYLE} style)
file(READ ${SCRIPT} script)
foreach(text style script)
  # Either would end the literal or the page's own element too soon.
  string(FIND "${${text}}" ")page\"" closing)
  string(FIND "${${text}}" "</" element)
  if(NOT closing EQUAL -1 OR NOT element EQUAL -1)
    message(FATAL_ERROR "the page's ${text} holds \")page\\\"\" or \"</\"")
  endif()
endforeach()
file(WRITE ${OUTPUT} "// Generated from page_style.css and page_script.js by embed_assets.cmake.\n#pragma once\n\n"
  "namespace cyclomat {\n\nconstexpr char kPageStyle[] = R\"page(${style})page\";\n\n"
  "constexpr char kPageScript[] = R\"page(${script})page\";\n\n}  // namespace cyclomat\n")
