// Instances of the virtual-analog waveform kernels: the forward-only one for the
// oscillators, the through-zero one for frequency modulation that may run backwards.
#include "engine/kernels/dsp_va.h"

template float dsp_va::process<false>(float, dsp_va_waveform_t);
template float dsp_va::process<true>(float, dsp_va_waveform_t);
template float dsp_plaits_slope_process<false>(float&, float&, bool&, float, float, float, float);
template float dsp_plaits_slope_process<true>(float&, float&, bool&, float, float, float, float);
