# The one test of a build whose tests could not be built: fails, saying why.
message(FATAL_ERROR "${WHY}")
