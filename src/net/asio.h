#pragma once
// The one way into Boost.Asio for the host, its tests and benchmarks.
// Boost 1.74's awaitable.hpp uses std::exchange without including <utility>,
// which g++ 12's headers no longer pull in by themselves.
#include <utility>

#include <boost/asio.hpp>
