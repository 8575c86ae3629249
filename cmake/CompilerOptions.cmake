# Compiler options for the project's own sources, shared by the plug-in build and the cross build.
#
# TARNWICK_OWN_OPTIONS, for every own source, test and benchmark: warnings, and no contraction of
# a * b + c into a fused multiply-add. GCC on 64-bit ARM and Clang on Apple Silicon contract by
# default, which changes the engine's output bits and lets a paired lane part from its scalar twin.
# MSVC's default /fp:precise never contracts.
#
# TARNWICK_ENGINE_OPTIONS, for the engine's sources on top: the engine never reads errno or
# floating-point exception flags, so the compiler need not keep them: square roots stay inline and
# branches become selects. With GCC, library maths is called through the GOT directly rather than a
# PLT stub, link-time optimisation lets the per-sample stages inline across their files (the engine
# is small, so the extra link work is a few seconds), and the inliner's limits are raised a little:
# its defaults left several small stages as calls whose arguments and results go through memory.
# None of these changes a computed value.
if(MSVC)
    set(TARNWICK_OWN_OPTIONS /W4)
    set(TARNWICK_ENGINE_OPTIONS)
else()
    set(TARNWICK_OWN_OPTIONS -Wall -Wextra -ffp-contract=off)
    set(TARNWICK_ENGINE_OPTIONS -fno-math-errno -fno-trapping-math)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        list(APPEND TARNWICK_ENGINE_OPTIONS -fno-plt -flto=auto --param=max-inline-insns-auto=200
            --param=inline-unit-growth=200)
    endif()
endif()
