// The floats past every range that the terrain tests feed the imports and queries.
#pragma once
#include <limits>

namespace trntest {

inline constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
inline constexpr float INF = std::numeric_limits<float>::infinity();

}  // namespace trntest
