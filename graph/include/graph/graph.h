// The charting engine: charts made of graphs, axes, curves and chart objects.
#pragma once

#include "graph/cdcmeta.h"
#include "graph/g_Asse.h"
#include "graph/g_Chart.h"
#include "graph/g_Graph.h"
#include "graph/g_Obj.h"
#include "graph/g_curve.h"
#include "graph/g_errors.h"
