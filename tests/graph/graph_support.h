// Shared set-up of the engine tests: a private system profile file (the settings are read
// from it once per process), a GUI application for fonts, and probes of protected members.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>

#include "graph/graph.h"

namespace gtest_graph {

// A private system profile file and the application (fonts need it), made before any test
// runs and destroyed after the last.
class GraphEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        m_ini = "/tmp/tellan_graph_test_" + std::to_string(getpid()) + ".ini";
        std::remove(m_ini.c_str());
        setenv("TELLAN_SYSTEM_INI", m_ini.c_str(), 1);
        static int argc = 1;
        static char name[] = "test_graph";
        static char* argv[] = {name, nullptr};
        m_app = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override
    {
        m_app.reset();
        std::remove(m_ini.c_str());
    }

private:
    std::string m_ini;
    std::unique_ptr<QApplication> m_app; // windows need widgets
};

inline ::testing::Environment* const g_graphEnvironment = ::testing::AddGlobalTestEnvironment(new GraphEnvironment);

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

inline COLORREF px(const QImage& img, int x, int y)
{
    const QRgb c = img.pixel(x, y);
    return RGB(qRed(c), qGreen(c), qBlue(c));
}

} // namespace gtest_graph
