# Whole-build sanitizers: every object, the simulated libraries included, so
# that a fault anywhere in a process stops it.
set(_qmx42r_san -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
add_compile_options(${_qmx42r_san})
add_link_options(-fsanitize=address,undefined)
