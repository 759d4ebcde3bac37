// The framework's invalid-argument exception: raised by every indexed access of the engine
// (graphs of a chart, curves of a graph) with an index outside its array.
#pragma once

#include <stdexcept>

#include "Graph_export.h"

class GRAPH_EXPORT CInvalidArgException : public std::invalid_argument
{
public:
    explicit CInvalidArgException(const char* what);
    ~CInvalidArgException() override;
};
