#include "dsp/TarnwickDSP.h"

TarnwickDSP::StereoSample TarnwickDSP::finishNativeFrame (double wetL, double wetR, double, double,
                                                          const NativePostFrame&)
{
    return { wetL, wetR };
}
