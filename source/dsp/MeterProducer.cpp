#include "dsp/TarnwickDSP.h"

void TarnwickDSP::accumulateVisualMeterSample (double, double, double, double, double, double, double, double, double,
                                               double, double, double, double, bool)
{
}
