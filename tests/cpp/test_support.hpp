#pragma once

#include <exception>
#include <string>

// The what() text of the exception a call throws, or "" when it returns.
template <typename Fn>
std::string messageOf(Fn fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}
