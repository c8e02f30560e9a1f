// The fast synthesis. It makes the same samples as the reference, without a
// long double sine per term: each carrier's sine and cosine advance from
// sample to sample by a rotation in double, re-anchored at the start of every
// row (and every AnchorSpan samples within a long row). The anchors come from
// a long double phase carried from row to row by rotations through exactly
// known angles, so they stay within about 1e-17 of the sine of the exact
// phase, and the double error never builds up over more than one span
// (measured below 4e-14). Consecutive samples share a vector, so each sample
// keeps its own order of terms and so its float rounding after every term.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include "core/synthesis.h"
#include "core/synthesis_detail.h"

namespace tessaro {

namespace {

constexpr int Lanes = 8;           // consecutive samples in one vector
constexpr int ChunkSamples = 512;  // samples summed per pass over the carriers
constexpr int AnchorSpan = 4096;   // samples between exact re-anchorings in a row
static_assert(ChunkSamples % Lanes == 0 && AnchorSpan % ChunkSamples == 0);

// Native vectors of W doubles and of W floats.
template <int W>
struct Vec {
  typedef double D __attribute__((vector_size(W * sizeof(double))));
  typedef float F __attribute__((vector_size(W * sizeof(float))));
};

// One carrier that sounds during the current row. Plain arrays: the vector
// types align differently in each instruction-set build.
struct alignas(64) Voice {
  double sin[Lanes];  // sine and cosine of the phase at each lane's sample
  double cos[Lanes];
  double rotCos;  // rotation by Lanes samples
  double rotSin;
  double delta;  // next - cur: the level glides from cur towards next
  double cur;
  int column;  // grid column
};

// A rotation of a carrier's phase by a fixed number of samples.
struct Turn {
  long double sin = 0;
  long double cos = 1;
};

Turn TurnBy(long double samples, long double step) {
  const long double angle = samples * step;  // exact: both factors are short
  return {std::sin(angle), std::cos(angle)};
}

void Rotate(long double& sn, long double& cs, const Turn& by) {
  const long double next = sn * by.cos + cs * by.sin;
  cs = cs * by.cos - sn * by.sin;
  sn = next;
}

// A carrier's phase through one conversion, in long double.
struct Column {
  long double rowSin, rowCos;    // at the first sample of the current row
  long double spanSin, spanCos;  // at the current anchor within the row
  Turn row;                      // SamplesPerRow samples
  Turn span;                     // AnchorSpan samples
  std::array<Turn, Lanes> lane;  // 0..Lanes - 1 samples
  double rotSin, rotCos;         // Lanes samples, for the double recurrence
};

struct alignas(64) Chunk {
  double w[ChunkSamples];
  float sum[ChunkSamples];
  int16_t out[ChunkSamples];
};

// Widens floats to doubles. Spelled element by element: GCC lowers the
// vector conversion builtin poorly in this direction.
template <class D, class F, size_t... I>
[[gnu::always_inline]] inline void Widen(const F& f, D& d, std::index_sequence<I...>) {
  d = D{f[I]...};
}

// Adds the terms of N voices to each sample of the chunk, in voice order, so
// each sample sees its terms in grid column order. The Lanes lanes are held
// in Lanes / W native vectors of W doubles; every lane, and every chain of
// rotations, is independent, so N voices and the vectors of one lane group
// keep several rotations in flight.
template <int W, int N>
[[gnu::always_inline]] inline void SumGroup(Voice* voices, const double* w, float* sum, int n) {
  using D = typename Vec<W>::D;
  using F = typename Vec<W>::F;
  constexpr int G = Lanes / W;
  D s[N][G], c[N][G];
  double rc[N], rs[N], d[N], cur[N];
#pragma GCC unroll 8
  for (int v = 0; v < N; ++v) {
#pragma GCC unroll 8
    for (int h = 0; h < G; ++h) {
      std::memcpy(&s[v][h], voices[v].sin + h * W, sizeof(D));
      std::memcpy(&c[v][h], voices[v].cos + h * W, sizeof(D));
    }
    rc[v] = voices[v].rotCos;
    rs[v] = voices[v].rotSin;
    d[v] = voices[v].delta;
    cur[v] = voices[v].cur;
  }
  for (int i = 0; i < n; i += Lanes) {
#pragma GCC unroll 8
    for (int h = 0; h < G; ++h) {
      D wv;
      std::memcpy(&wv, w + i + h * W, sizeof wv);
      F sf;
      std::memcpy(&sf, sum + i + h * W, sizeof sf);
#pragma GCC unroll 8
      for (int v = 0; v < N; ++v) {
        const D level = wv * d[v] + cur[v];  // exact: at most 44 significant bits
        D acc;
        Widen(sf, acc, std::make_index_sequence<W>());
        acc += s[v][h] * level;
        sf = __builtin_convertvector(acc, F);
        const D ns = s[v][h] * rc[v] + c[v][h] * rs[v];
        c[v][h] = c[v][h] * rc[v] - s[v][h] * rs[v];
        s[v][h] = ns;
      }
      std::memcpy(sum + i + h * W, &sf, sizeof sf);
    }
  }
#pragma GCC unroll 8
  for (int v = 0; v < N; ++v) {
#pragma GCC unroll 8
    for (int h = 0; h < G; ++h) {
      std::memcpy(voices[v].sin + h * W, &s[v][h], sizeof(D));
      std::memcpy(voices[v].cos + h * W, &c[v][h], sizeof(D));
    }
  }
}

template <int W, int N>
[[gnu::always_inline]] inline void SumVoicesBody(Voice* voices, int count, const double* w,
                                                 float* sum, int n) {
  int v = 0;
  for (; v + N <= count; v += N) SumGroup<W, N>(voices + v, w, sum, n);
  for (; v < count; ++v) SumGroup<W, 1>(voices + v, w, sum, n);
}

// The same source built for several instruction sets. Nothing is contracted
// into fused multiply-adds (-ffp-contract=off), so every build makes the same
// bits; only the vector width differs.
using SumVoicesFn = void (*)(Voice*, int, const double*, float*, int);

void SumVoicesPortable(Voice* voices, int count, const double* w, float* sum, int n) {
  SumVoicesBody<2, 1>(voices, count, w, sum, n);
}

#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("avx2"))) void SumVoicesAvx2(Voice* voices, int count, const double* w,
                                                   float* sum, int n) {
  SumVoicesBody<4, 2>(voices, count, w, sum, n);
}

__attribute__((target("avx512f"))) void SumVoicesAvx512(Voice* voices, int count, const double* w,
                                                        float* sum, int n) {
  SumVoicesBody<8, 4>(voices, count, w, sum, n);
}
#endif

// The build for `path`, or null when this processor cannot run it.
SumVoicesFn KernelFor(detail::KernelPath path) {
  using detail::KernelPath;
#if defined(__x86_64__) && defined(__GNUC__)
  __builtin_cpu_init();
  const bool avx512 = __builtin_cpu_supports("avx512f");
  const bool avx2 = __builtin_cpu_supports("avx2");
  switch (path) {
    case KernelPath::Best:
      return avx512 ? SumVoicesAvx512 : avx2 ? SumVoicesAvx2 : SumVoicesPortable;
    case KernelPath::Portable:
      return SumVoicesPortable;
    case KernelPath::Avx2:
      return avx2 ? SumVoicesAvx2 : nullptr;
    case KernelPath::Avx512:
      return avx512 ? SumVoicesAvx512 : nullptr;
  }
  return nullptr;
#else
  return path == KernelPath::Best || path == KernelPath::Portable ? SumVoicesPortable : nullptr;
#endif
}

// Sets each voice's lanes from its column's anchor.
void Anchor(Voice* voices, int count, const Column* columns) {
  for (int v = 0; v < count; ++v) {
    Voice& voice = voices[v];
    const Column& col = columns[voice.column];
    for (int j = 0; j < Lanes; ++j) {
      long double sn = col.spanSin, cs = col.spanCos;
      Rotate(sn, cs, col.lane[j]);
      voice.sin[j] = static_cast<double>(sn);
      voice.cos[j] = static_cast<double>(cs);
    }
  }
}

}  // namespace

bool detail::KernelAvailable(KernelPath path) {
  return KernelFor(path) != nullptr;
}

void SynthesizeWaterfall(SharedState& s, SampleSink& sink, RowObserver* rows, SampleWindow window) {
  detail::SynthesizeFast(s, sink, rows, window, detail::KernelPath::Best);
}

void detail::SynthesizeFast(SharedState& s, SampleSink& sink, RowObserver* rows,
                            SampleWindow window, KernelPath path) {
  const SumVoicesFn SumVoices = KernelFor(path);
  if (!SumVoices) throw std::invalid_argument("This processor cannot run the chosen kernel");
  detail::CheckSynthesisState(s);
  const float scale = detail::RaiseMaxRowSum(s);
  const int spr = s.SamplesPerRow;
  const int columnCount = detail::ColumnsSummed(s);

  std::vector<Column> columns(columnCount);
  for (int g = 0; g < columnCount; ++g) {
    Column& col = columns[g];
    const long double step = s.CarrierStep[s.CarrierOffset + g];
    const Turn first = TurnBy(detail::FirstClock, step);
    col.rowSin = first.sin;
    col.rowCos = first.cos;
    col.row = TurnBy(spr, step);
    col.span = TurnBy(AnchorSpan, step);
    for (int j = 1; j < Lanes; ++j) col.lane[j] = TurnBy(j, step);
    const Turn rot = TurnBy(Lanes, step);
    col.rotSin = static_cast<double>(rot.sin);
    col.rotCos = static_cast<double>(rot.cos);
  }
  std::vector<Voice> voices(columnCount);
  auto chunk = std::make_unique<Chunk>();

  for (int q = s.PicHeight - 1; q >= 0; --q) {
    if (detail::RowInWindow(s, q, window)) {
      if (rows) rows->RowStarted(q);

      // A carrier silent in this row and the next adds exact zeros: skip it.
      int count = 0;
      for (int g = 0; g < columnCount; ++g) {
        const int cur = s.Raster.at(g, q + 1);
        const int next = s.Raster.at(g, q);
        if (cur == 0 && next == 0) continue;
        Voice& voice = voices[count++];
        voice.column = g;
        voice.cur = cur;
        voice.delta = next - cur;
        voice.rotCos = columns[g].rotCos;
        voice.rotSin = columns[g].rotSin;
        columns[g].spanSin = columns[g].rowSin;
        columns[g].spanCos = columns[g].rowCos;
      }

      const int64_t rowBegin = static_cast<int64_t>(s.PicHeight - 1 - q) * spr;
      // Start on an anchor, as a whole run would, so a window gives the same bits.
      int64_t first = window.Begin > rowBegin ? window.Begin - rowBegin : 0;
      first -= first % AnchorSpan;
      const int end = static_cast<int>(std::min<int64_t>(spr, window.End - rowBegin));
      int anchorAt = 0;  // sample of the row the span phases belong to

      for (int k0 = static_cast<int>(first); k0 < end; k0 += ChunkSamples) {
        if (k0 % AnchorSpan == 0) {
          for (; anchorAt < k0; anchorAt += AnchorSpan)
            for (int v = 0; v < count; ++v) {
              Column& col = columns[voices[v].column];
              Rotate(col.spanSin, col.spanCos, col.span);
            }
          Anchor(voices.data(), count, columns.data());
        }
        const int len = std::min(ChunkSamples, end - k0);
        const int padded = (len + Lanes - 1) / Lanes * Lanes;

        // Fade index (k * 100) div spr, kept as quotient and remainder.
        int64_t f = static_cast<int64_t>(k0) * 100 / spr;
        int64_t rem = static_cast<int64_t>(k0) * 100 % spr;
        for (int i = 0; i < len; ++i) {
          chunk->w[i] = s.FadeTable[f];
          rem += 100;
          while (rem >= spr) rem -= spr, ++f;
        }
        std::fill(chunk->w + len, chunk->w + padded, 0.0);
        std::fill(chunk->sum, chunk->sum + padded, 0.0f);

        SumVoices(voices.data(), count, chunk->w, chunk->sum, padded);

        const int from = static_cast<int>(
            std::max<int64_t>(0, std::min<int64_t>(len, window.Begin - rowBegin - k0)));
        for (int i = from; i < len; ++i) chunk->out[i] = ScaledSample(scale, chunk->sum[i]);
        if (from < len) sink.Write(std::span<const int16_t>(chunk->out + from, len - from));
      }
      if (rows) rows->RowFinished(q);
    }
    for (Column& col : columns) Rotate(col.rowSin, col.rowCos, col.row);
  }
}

}  // namespace tessaro
