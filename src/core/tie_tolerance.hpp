#pragma once

// Two neighbouring sorted feature values a <= b count as one value, so that no split falls
// between them, when a + kTieTolerance >= b in float arithmetic. The same single-precision
// tolerance as the reference tree: a cut between values that close would depend on the last
// bits of the input. Every split search, and everything that predicts where one may fall,
// reads it from here.
constexpr float kTieTolerance = 1e-7f;
