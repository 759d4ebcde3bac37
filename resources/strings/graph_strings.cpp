// String table of Graph: the settings section and keys of the charting engine.
// Ids are looked up by binary search: keep the table sorted by id.
#include "platform/multires.h"
#include "graph_strings.h"

namespace {
// Maps the ids 101 to 137, without a gap, to the texts the charting engine uses for its settings,
// and the macro below binds the table to graphResModule. Code asks for a text by id, so an id must
// keep its meaning once used, and a new text takes 138 at the end. The texts mix Italian and
// English and act as stored names: a changed spelling no longer finds a value saved under the old
// one.
const StringEntry kStrings[] = {
    {101, L"AntiAliasing"},
    {102, L"Dimensione minima GObjects"},
    {103, L"Dimensione punti curva"},
    {104, L"ResGauge Dynamic Scale"},
    {105, L"ResGauge Predefined Width"},
    {106, L"Font size GObjects"},
    {107, L"Graph.DLL"},
    {108, L"Colore griglia"},
    {109, L"Distanza dalla cornice"},
    {110, L"Font"},
    {111, L"Font size"},
    {112, L"Distanza testo-legenda"},
    {113, L"Lunghezza tacca di graduazione"},
    {114, L"Dimensione penna assi"},
    {115, L"ResGauge Bar Color"},
    {116, L"ResGauge Automatic Bar Color"},
    {117, L"ResGauge Border Color"},
    {118, L"ResGauge interleave"},
    {119, L"ResGauge Measured Font"},
    {120, L"ResGauge Measured Font size"},
    {121, L"ResGauge Pen Size"},
    {122, L"ResGauge Show Stmnt Values"},
    {123, L"ResGauge Target width"},
    {124, L"ResGauge Text Font"},
    {125, L"ResGauge Text Font size"},
    {126, L"ResGauge Title Font"},
    {127, L"ResGauge Title Font size"},
    {128, L"ResGauge StmntVal Font"},
    {129, L"ResGauge StmntVal Font size"},
    {130, L"Distanza tra tacca e valore"},
    {131, L"Istogram Bar Width"},
    {132, L"RoundGauge Instrum Color"},
    {133, L"RoundGauge Indicator Color"},
    {134, L"RoundGauge Indicator Width"},
    {135, L"RoundGauge Pen Size"},
    {136, L"Distanza minima tra due tacche"},
    {137, L"Codine segmenti"},
};
} // namespace

// The last argument is null here, while the Brevan table passes the name of a profile file.
TELLAN_DEFINE_STRING_TABLE(graphResModule, "Graph", kStrings, nullptr)
