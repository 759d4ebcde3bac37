// The engine tests' probes of protected members, over the GUI programs' environment (a private
// system profile file, from which the settings are read once per process, and the application).
#pragma once

#include <gtest/gtest.h>

#include <QImage>

#include "graph/graph.h"
#include "support/gui.h"
#include "support/pixels.h"

namespace gtest_graph {

// An axis with its protected scale operations opened up.
template <class Base> struct AxisProbe : Base
{
    using Base::aggiusta_passo_e_limiti;
    using Base::calcola_max_tacche;
    using Base::riserva_spazio_assi;
    using Base::dtoa;
    using Base::get_label_length;
    using Base::get_next_value;
    using Base::Len;
    using Base::Max;
    using Base::Min;
    using Base::scalePoint;
    using Base::setta_largh_scala;
    using Base::valore_iniziale;
    void setOrigin(int o) { this->m_origin = o; }
    double step() const { return this->m_step; }
    // Range min..max over a plot of len pixels with n ticks that fit, origin at `origin`.
    bool setup(double min, double max, int n, int len, int origin)
    {
        CRect r(0, 0, len, len);
        this->Len(&r);
        setOrigin(origin);
        const bool ok = this->aggiusta_passo_e_limiti(min, max, n);
        this->setta_largh_scala();
        return ok;
    }
};
using AxisX = AxisProbe<G_AsseX>;
using AxisY = AxisProbe<G_AsseY>;

struct CurveProbe : G_Curve
{
    using G_Curve::G_Curve;
    using G_Curve::getCurvePoint;
    using G_Curve::rangeX;
    using G_Curve::rangeY;
};

using tellan::test::px;

} // namespace gtest_graph
