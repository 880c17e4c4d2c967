#pragma once

#include <armadillo>
#include <cstddef>
#include <vector>

// Argument checks shared by the categorical training entry points; each throws
// std::invalid_argument with the message callers rely on.
void requireOneTargetPerSample(size_t labelCount, const arma::Mat<float>& X);
void requireFeaturesInRange(const arma::Col<unsigned long long>& features,
                            const arma::Mat<float>& X);
void requireWeightsPerSample(const arma::Row<float>& sampleWeights, const arma::Mat<float>& X);

std::vector<size_t> toFeatureIndices(const arma::Col<unsigned long long>& features);

// An empty sampleWeights means every sample weighs 1; `ones` receives that row.
const arma::Row<float>& effectiveWeights(const arma::Row<float>& sampleWeights,
                                         const arma::Mat<float>& X, arma::Row<float>& ones);
