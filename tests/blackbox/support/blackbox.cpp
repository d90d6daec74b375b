// Shared helpers of the black-box suites live here; the run suite keeps its own in runs_harness.hpp.
