# Common compile settings. Baseline x86-64 code only: no -march=native, no
# -ffast-math. Files named *_avx2.cpp hold kernels selected at run time and
# are the only ones compiled with AVX2 and FMA enabled; *_avx512.cpp likewise
# with AVX-512F on top.
add_library(orvalis_flags INTERFACE)
target_compile_options(orvalis_flags INTERFACE
  -Wall -Wextra
  $<$<CXX_COMPILER_ID:GNU>:-fno-semantic-interposition>)
target_compile_features(orvalis_flags INTERFACE cxx_std_20)
if(ORVALIS_WERROR)
  target_compile_options(orvalis_flags INTERFACE -Werror)
endif()

if(ORVALIS_SANITIZE)
  target_compile_options(orvalis_flags INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(orvalis_flags INTERFACE -fsanitize=address,undefined)
endif()

# libFuzzer build: every library carries coverage instrumentation and the
# sanitizers; only the fuzz targets link the fuzzer runtime (tests/fuzz).
if(ORVALIS_BUILD_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "ORVALIS_BUILD_FUZZ needs clang (use the 'fuzz' preset)")
  endif()
  target_compile_options(orvalis_flags INTERFACE
    -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(orvalis_flags INTERFACE -fsanitize=address,undefined)
endif()

# orvalis_add_sources(<target> <dir>): adds every .cpp below <dir> to <target>
# and gives the *_avx2.cpp and *_avx512.cpp files their instruction-set flags.
function(orvalis_add_sources target dir)
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS "${dir}/*.cpp")
  target_sources(${target} PRIVATE ${_srcs})
  foreach(_src IN LISTS _srcs)
    if(_src MATCHES "_avx2\\.cpp$")
      set(_opts "-mavx2;-mfma")
      # The circuit solvers' FMA instantiations: UBSan's checks change which
      # multiply-adds the compiler fuses, and the sanitised build must round as
      # the release build does (the recorded references). The same solver
      # source is checked through its baseline instantiation.
      if(ORVALIS_SANITIZE AND _src MATCHES "/dsp/circuits/")
        list(APPEND _opts "-fno-sanitize=undefined")
      endif()
      set_source_files_properties(${_src} PROPERTIES COMPILE_OPTIONS "${_opts}")
    elseif(_src MATCHES "_avx512\\.cpp$")
      set_source_files_properties(${_src} PROPERTIES COMPILE_OPTIONS "-mavx512f;-mavx2;-mfma")
    endif()
  endforeach()
endfunction()
