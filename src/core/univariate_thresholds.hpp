#pragma once

// Marker base shared by the univariate family only: discretizers that cut one
// feature at ascending thresholds.
class UnivariateThresholds {};
