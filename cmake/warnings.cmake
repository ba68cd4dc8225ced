# Warnings are on for every target of ours and kept clean.
function(qmx42r_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow)
endfunction()
