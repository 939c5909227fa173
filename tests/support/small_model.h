// A model of three instances, two of them identical, and what shrinking it
// gives: the fixture of the tests that run the binary over files.
#ifndef P21DEDUP_TESTS_SMALL_MODEL_H
#define P21DEDUP_TESTS_SMALL_MODEL_H

#include <string>

namespace p21dedup::testing {

inline const std::string kModel =
    "ISO-10303-21;\nHEADER;\nENDSEC;\nDATA;\n#1=A(0.);\n#2=A(0.);\n#3=B(#2);\nENDSEC;\nEND-ISO-10303-21;\n";
inline const std::string kShrunk =
    "ISO-10303-21;\nHEADER;\nENDSEC;\nDATA;\n#1=A(0.);\n#3=B(#1);\nENDSEC;\nEND-ISO-10303-21;\n";

}  // namespace p21dedup::testing

#endif
