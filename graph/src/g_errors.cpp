/*
 * Implements the engine's invalid-argument exception, whose message std::invalid_argument keeps.
 */
#include "graph/g_errors.h"

CInvalidArgException::CInvalidArgException(const char* what) : std::invalid_argument(what) {}
CInvalidArgException::~CInvalidArgException() = default;
