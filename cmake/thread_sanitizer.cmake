# ThreadSanitizer on every object, the simulated libraries included: the
# device library is called from several threads in its concurrency test, and
# a race is found only where both sides are instrumented.
add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
add_link_options(-fsanitize=thread)
