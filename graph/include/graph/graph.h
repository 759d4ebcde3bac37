// The charting engine: charts made of graphs, axes, curves and chart objects; pie charts,
// result gauges and round gauges.
#pragma once

#include "graph/cdcmeta.h"
#include "graph/g_Asse.h"
#include "graph/g_Chart.h"
#include "graph/g_Graph.h"
#include "graph/g_Obj.h"
#include "graph/g_Pie.h"
#include "graph/g_curve.h"
#include "graph/g_errors.h"
#include "graph/resgauge.h"
#include "graph/roundgauge.h"
