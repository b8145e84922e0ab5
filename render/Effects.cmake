# Layer effects, masks and subject isolation: their sources and what they link.
find_package(OpenCV REQUIRED COMPONENTS core imgproc)
set(BREVANT_EFFECT_SOURCES
  EffectFilters.h EffectFilters.cpp
  EffectChain.h EffectChain.cpp
  LayerMask.h LayerMask.cpp
  NodeInputs.h NodeInputs.cpp
  Foreground.h Foreground.cpp)
set(BREVANT_EFFECT_DEPS brevant_layers brevant_vector)
set(BREVANT_EFFECT_PRIVATE_DEPS opencv_core opencv_imgproc)
brevant_full_optimisation(EffectFilters.cpp EffectChain.cpp)
