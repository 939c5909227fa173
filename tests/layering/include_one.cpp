// One header, named by the build, compiled with a layer's own include
// paths: the build checks that what a layer may not see does not compile.
#include LAYERING_HEADER
