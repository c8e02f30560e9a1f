// SPDX-License-Identifier: GPL-3.0-or-later
// The fast synthesis. It makes the same samples as the reference, without a
// long double sine per term: each carrier's sine and cosine advance from
// sample to sample by a rotation in double, re-anchored at the start of every
// row (and every AnchorSpan samples within a long row). Every eighth row's
// anchor comes from a long double phase carried from block to block by
// rotations through exactly known angles, so it stays within about 1e-17 of
// the sine of the exact phase; the rows between turn on from it in double
// (a few 1e-16 more), and the double error never builds up over more than
// one span (measured below 4e-14). Consecutive samples share a vector, so each sample
// keeps its own order of terms and so its float rounding after every term.
//
// Once the row anchors are known, every row (and every few spans of a long
// row) can be made on its own: the threads take these pieces in playing
// order, and the calling thread hands the finished ones to the sink in that
// order. Which thread makes a piece does not change a bit of it.
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "core/pages.h"
#include "core/synthesis.h"
#include "core/synthesis_detail.h"
#include "core/threads.h"

namespace tessaro {

namespace {

constexpr int Lanes = 8;                      // consecutive samples in one vector
constexpr int ChunkSamples = 512;             // samples summed per pass over the carriers
constexpr int AnchorSpan = 4096;              // samples between exact re-anchorings in a row
constexpr int PieceSamples = 4 * AnchorSpan;  // longest piece of work a thread takes
constexpr int BlockRows = 8;  // rows whose phases come from one exactly carried anchor
static_assert(ChunkSamples % Lanes == 0 && AnchorSpan % ChunkSamples == 0 &&
              PieceSamples % AnchorSpan == 0);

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
  double anchorSin;  // the phase at the current anchor sample
  double anchorCos;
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

// A carrier's fixed rotations for one conversion.
struct Column {
  Turn row;               // SamplesPerRow samples, from block anchor to row (in double)
  Turn span;              // AnchorSpan samples
  double laneSin[Lanes];  // 0..Lanes - 1 samples
  double laneCos[Lanes];
  double rotSin, rotCos;  // Lanes samples, for the double recurrence
};

struct alignas(64) Chunk {
  double w[ChunkSamples];
  float sum[ChunkSamples];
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

// Sets each voice's lanes from the phase at its anchor sample: every lane is
// that phase turned by the lane's own offset.
template <int W>
[[gnu::always_inline]] inline void AnchorBody(Voice* voices, int count, const Column* columns) {
  using D = typename Vec<W>::D;
  for (int v = 0; v < count; ++v) {
    Voice& voice = voices[v];
    const Column& col = columns[voice.column];
    const double sn = voice.anchorSin, cs = voice.anchorCos;
#pragma GCC unroll 8
    for (int h = 0; h < Lanes / W; ++h) {
      D ls, lc;
      std::memcpy(&ls, col.laneSin + h * W, sizeof ls);
      std::memcpy(&lc, col.laneCos + h * W, sizeof lc);
      const D s = sn * lc + cs * ls;
      const D c = cs * lc - sn * ls;
      std::memcpy(voice.sin + h * W, &s, sizeof s);
      std::memcpy(voice.cos + h * W, &c, sizeof c);
    }
  }
}

// The same source built for several instruction sets. Nothing is contracted
// into fused multiply-adds (-ffp-contract=off), so every build makes the same
// bits; only the vector width differs.
struct Kernel {
  void (*sumVoices)(Voice*, int, const double*, float*, int) = nullptr;
  void (*anchor)(Voice*, int, const Column*) = nullptr;
};

void SumVoicesPortable(Voice* voices, int count, const double* w, float* sum, int n) {
  SumVoicesBody<2, 1>(voices, count, w, sum, n);
}
void AnchorPortable(Voice* voices, int count, const Column* columns) {
  AnchorBody<2>(voices, count, columns);
}

#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("avx2"))) void SumVoicesAvx2(Voice* voices, int count, const double* w,
                                                   float* sum, int n) {
  SumVoicesBody<4, 2>(voices, count, w, sum, n);
}
__attribute__((target("avx2"))) void AnchorAvx2(Voice* voices, int count, const Column* columns) {
  AnchorBody<4>(voices, count, columns);
}

__attribute__((target("avx512f"))) void SumVoicesAvx512(Voice* voices, int count, const double* w,
                                                        float* sum, int n) {
  SumVoicesBody<8, 4>(voices, count, w, sum, n);
}
__attribute__((target("avx512f"))) void AnchorAvx512(Voice* voices, int count,
                                                     const Column* columns) {
  AnchorBody<8>(voices, count, columns);
}
#endif

// The build for `path`, or nulls when this processor cannot run it.
Kernel KernelFor(detail::KernelPath path) {
  using detail::KernelPath;
  const Kernel portable{SumVoicesPortable, AnchorPortable};
#if defined(__x86_64__) && defined(__GNUC__)
  __builtin_cpu_init();
  const bool avx512 = __builtin_cpu_supports("avx512f");
  const bool avx2 = __builtin_cpu_supports("avx2");
  const Kernel withAvx2{SumVoicesAvx2, AnchorAvx2};
  const Kernel withAvx512{SumVoicesAvx512, AnchorAvx512};
  switch (path) {
    case KernelPath::Best:
      return avx512 ? withAvx512 : avx2 ? withAvx2 : portable;
    case KernelPath::Portable:
      return portable;
    case KernelPath::Avx2:
      return avx2 ? withAvx2 : Kernel{};
    case KernelPath::Avx512:
      return avx512 ? withAvx512 : Kernel{};
  }
  return {};
#else
  return path == KernelPath::Best || path == KernelPath::Portable ? portable : Kernel{};
#endif
}

// One piece of work: rows first..last in playing order, all of each but the
// first from sample `begin` (on an anchor) and the last to sample `end`.
// Rows are short in pieces of several rows; a long row is cut into pieces.
struct Piece {
  int first, last;
  int begin, end;
  int64_t out;  // index of its first sample in the job's output
};

// What the threads share: read-only while they run, but for the claims, the
// output and the done flags.
struct Job {
  Job(const SynthesisPlan& state, Kernel k, float sampleScale)
      : s(state), kernel(k), scale(sampleScale), columnCount(detail::ColumnsSummed(state)) {}

  const SynthesisPlan& s;
  Kernel kernel;
  float scale;
  int columnCount;
  int firstBlock = 0;
  std::vector<Column> columns;
  // columnCount per block, from firstBlock on
  std::vector<Turn, HugePageAllocator<Turn>> blockAnchors;
  std::vector<double> rowSin, rowCos;  // each column's turn by a row, in double
  std::vector<Piece> pieces;
  std::optional<HugeArray<int16_t>> out;
  std::optional<HugeArray<float>> sums;  // with a PeakLimit: the sums, scaled once all are made
  std::unique_ptr<std::atomic<bool>[]> done;
  std::atomic<size_t> claimed{0};
};

// A thread's own working memory.
struct Workspace {
  std::vector<Voice> voices;
  // Each column's phase at the first sample of the row: from the block's
  // exactly carried anchor, turned row by row in double. Seven turns at
  // most add a few 1e-16, far below what the samples' own recurrence
  // allows itself, and cost a fraction of the long double turns.
  std::vector<double> phaseSin, phaseCos;
  std::vector<Turn> spans;  // each voice's phase at its current anchor
  std::unique_ptr<Chunk> chunk = std::make_unique<Chunk>();
  explicit Workspace(int columns)
      : voices(columns), phaseSin(columns), phaseCos(columns), spans(columns) {}
};

// Every column's phase turned by one row, in double.
void TurnRow(const Job& job, Workspace& ws) {
  double* sn = ws.phaseSin.data();
  double* cs = ws.phaseCos.data();
  const double* rs = job.rowSin.data();
  const double* rc = job.rowCos.data();
  for (int g = 0; g < job.columnCount; ++g) {
    const double next = sn[g] * rc[g] + cs[g] * rs[g];
    cs[g] = cs[g] * rc[g] - sn[g] * rs[g];
    sn[g] = next;
  }
}

// Samples [begin, end) of playing-order row r, whose phases are ws.phaseSin/Cos,
// into out, or as sums into `sums` when there are any.
void MakeRow(const Job& job, Workspace& ws, int r, int begin, int end, int16_t* out, float* sums) {
  const SynthesisPlan& s = job.s;
  const int spr = s.SamplesPerRow;
  const int q = s.PicHeight - 1 - r;
  Voice* voices = ws.voices.data();

  // A carrier silent in this row and the next adds exact zeros: skip it.
  int count = 0;
  for (int g = 0; g < job.columnCount; ++g) {
    const int cur = s.Raster.at(g, q + 1);
    const int next = s.Raster.at(g, q);
    if (cur == 0 && next == 0) continue;
    Voice& voice = voices[count++];
    voice.column = g;
    voice.cur = cur;
    voice.delta = next - cur;
    voice.rotCos = job.columns[g].rotCos;
    voice.rotSin = job.columns[g].rotSin;
    voice.anchorSin = ws.phaseSin[g];
    voice.anchorCos = ws.phaseCos[g];
  }

  Chunk& chunk = *ws.chunk;
  int spanAt = -1;  // the sample of the row that ws.spans belong to; -1: none yet
  for (int k0 = begin; k0 < end; k0 += ChunkSamples) {
    if (k0 % AnchorSpan == 0) {
      if (k0 > 0) {
        // Deep in a long row: the phase goes on from the row's in long
        // double, one span at a time, wherever the piece starts.
        for (int v = 0; v < count; ++v) {
          Voice& voice = voices[v];
          Turn& span = ws.spans[v];
          if (spanAt < 0) span = {ws.phaseSin[voice.column], ws.phaseCos[voice.column]};
          for (int k = std::max(spanAt, 0); k < k0; k += AnchorSpan)
            Rotate(span.sin, span.cos, job.columns[voice.column].span);
          voice.anchorSin = static_cast<double>(span.sin);
          voice.anchorCos = static_cast<double>(span.cos);
        }
        spanAt = k0;
      }
      job.kernel.anchor(voices, count, job.columns.data());
    }
    const int len = std::min(ChunkSamples, end - k0);
    const int padded = (len + Lanes - 1) / Lanes * Lanes;

    // Fade index (k * 100) div spr, kept as quotient and remainder.
    int64_t f = static_cast<int64_t>(k0) * 100 / spr;
    int64_t rem = static_cast<int64_t>(k0) * 100 % spr;
    for (int i = 0; i < len; ++i) {
      chunk.w[i] = s.FadeTable[f];
      rem += 100;
      while (rem >= spr) rem -= spr, ++f;
    }
    std::fill(chunk.w + len, chunk.w + padded, 0.0);
    std::fill(chunk.sum, chunk.sum + padded, 0.0f);

    job.kernel.sumVoices(voices, count, chunk.w, chunk.sum, padded);

    if (sums)
      std::copy_n(chunk.sum, len, sums + (k0 - begin));
    else
      for (int i = 0; i < len; ++i) out[k0 - begin + i] = ScaledSample(job.scale, chunk.sum[i]);
  }
}

void MakePiece(const Job& job, Workspace& ws, const Piece& piece) {
  const int spr = job.s.SamplesPerRow;
  // The phases at the first row of the piece: from its block's anchor, row
  // by row, so they do not depend on how the rows are shared out.
  const int block = piece.first / BlockRows;
  const Turn* anchor =
      job.blockAnchors.data() + static_cast<size_t>(block - job.firstBlock) * job.columnCount;
  for (int g = 0; g < job.columnCount; ++g) {
    ws.phaseSin[g] = static_cast<double>(anchor[g].sin);
    ws.phaseCos[g] = static_cast<double>(anchor[g].cos);
  }
  for (int r = block * BlockRows; r < piece.first; ++r) TurnRow(job, ws);
  int16_t* out = job.out->get() + piece.out;
  float* sums = job.sums ? job.sums->get() + piece.out : nullptr;
  for (int r = piece.first; r <= piece.last; ++r) {
    const int begin = r == piece.first ? piece.begin : 0;
    const int end = r == piece.last ? piece.end : spr;
    MakeRow(job, ws, r, begin, end, out, sums);
    out += end - begin;
    if (sums) sums += end - begin;
    if (r < piece.last) TurnRow(job, ws);
  }
}

// Takes pieces until none is left or the caller stops.
void MakePieces(Job& job, Workspace& ws, std::stop_token stop) {
  while (!stop.stop_requested()) {
    const size_t i = job.claimed.fetch_add(1, std::memory_order_relaxed);
    if (i >= job.pieces.size()) return;
    MakePiece(job, ws, job.pieces[i]);
    job.done[i].store(true, std::memory_order_release);
    job.done[i].notify_one();
  }
}

}  // namespace

bool detail::KernelAvailable(KernelPath path) {
  return KernelFor(path).sumVoices != nullptr;
}

int detail::SynthesisThreads() {
  return std::max(1u, std::thread::hardware_concurrency());
}

void SynthesizeWaterfall(SynthesisPlan& s, SampleSink& sink, RowObserver* rows,
                         SampleWindow window) {
  detail::SynthesizeFast(s, sink, rows, window, detail::KernelPath::Best,
                         detail::SynthesisThreads());
}

void detail::SynthesizeFast(SynthesisPlan& s, SampleSink& sink, RowObserver* rows,
                            SampleWindow window, KernelPath path, int threads) {
  const Kernel kernel = KernelFor(path);
  if (!kernel.sumVoices) throw std::invalid_argument("This processor cannot run the chosen kernel");
  detail::CheckSynthesisState(s);
  Job job(s, kernel, detail::RaiseMaxRowSum(s));
  const int spr = s.SamplesPerRow;

  // The pieces, in playing order; rows outside the window have none.
  int firstRow = -1, lastRow = -1;
  for (int r = 0; r < s.PicHeight; ++r)
    if (detail::RowInWindow(s, s.PicHeight - 1 - r, window)) {
      if (firstRow < 0) firstRow = r;
      lastRow = r;
    }
  if (firstRow < 0) return;
  // Samples of row r within the window; begin on an anchor, as a whole run
  // would, so a window gives the same bits.
  const auto rowBegin = [&](int r) {
    const int k = static_cast<int>(std::max<int64_t>(0, window.Begin - int64_t{r} * spr));
    return k - k % AnchorSpan;
  };
  const auto rowEnd = [&](int r) {
    return static_cast<int>(std::min<int64_t>(spr, window.End - int64_t{r} * spr));
  };
  int64_t made = 0;
  const auto add = [&](int first, int last, int begin, int end) {
    job.pieces.push_back({first, last, begin, end, made});
    made += int64_t{last - first} * spr - begin + end;
  };
  for (int r = firstRow; r <= lastRow;) {
    const int blockEnd = std::min(lastRow, (r / BlockRows + 1) * BlockRows - 1);
    if (int64_t{blockEnd - r + 1} * spr <= PieceSamples) {
      add(r, blockEnd, rowBegin(r), rowEnd(blockEnd));
      r = blockEnd + 1;
      continue;
    }
    for (int k = rowBegin(r), end = rowEnd(r); k < end;) {
      const int pieceEnd = std::min(end, (k / PieceSamples + 1) * PieceSamples);
      add(r, r, k, pieceEnd);
      k = pieceEnd;
    }
    ++r;
  }

  // Each carrier's rotations, and its phase at the start of every block of
  // rows, carried from block to block in long double.
  job.firstBlock = firstRow / BlockRows;
  const int lastBlock = lastRow / BlockRows;
  job.columns.resize(job.columnCount);
  job.rowSin.resize(job.columnCount);
  job.rowCos.resize(job.columnCount);
  job.blockAnchors.resize(static_cast<size_t>(lastBlock - job.firstBlock + 1) * job.columnCount);
  for (int g = 0; g < job.columnCount; ++g) {
    Column& col = job.columns[g];
    const long double step = s.CarrierStep[s.CarrierOffset + g];
    col.row = TurnBy(spr, step);
    job.rowSin[g] = static_cast<double>(col.row.sin);
    job.rowCos[g] = static_cast<double>(col.row.cos);
    if (spr > AnchorSpan) col.span = TurnBy(AnchorSpan, step);
    for (int j = 0; j < Lanes; ++j) {
      col.laneSin[j] = std::sin(static_cast<double>(j * step));
      col.laneCos[j] = std::cos(static_cast<double>(j * step));
    }
    col.rotSin = std::sin(static_cast<double>(Lanes * step));
    col.rotCos = std::cos(static_cast<double>(Lanes * step));
    const Turn block = TurnBy(static_cast<long double>(spr) * BlockRows, step);
    Turn phase = TurnBy(detail::FirstClock, step);
    for (int b = 0; b <= lastBlock; ++b) {
      if (b >= job.firstBlock)
        job.blockAnchors[static_cast<size_t>(b - job.firstBlock) * job.columnCount + g] = phase;
      Rotate(phase.sin, phase.cos, block);
    }
  }

  job.out.emplace(static_cast<size_t>(made));
  if (s.PeakLimit > 0) job.sums.emplace(static_cast<size_t>(made));
  s.PeakGain = 1;
  job.done.reset(new std::atomic<bool>[job.pieces.size()]);
  for (size_t i = 0; i < job.pieces.size(); ++i)
    job.done[i].store(false, std::memory_order_relaxed);

  threads = static_cast<int>(std::min<size_t>(std::max(threads, 1), job.pieces.size()));
  std::vector<Workspace> spaces;
  spaces.reserve(threads);
  for (int i = 0; i < threads; ++i) spaces.emplace_back(job.columnCount);
  // Declared last, so they are stopped and joined before the job goes, on
  // every way out (a sink or an observer may throw).
  std::vector<std::jthread> helpers;
  helpers.reserve(threads - 1);
  try {
    const SignalsBlocked quiet;
    for (int i = 1; i < threads; ++i)
      helpers.emplace_back(
          [&job, &ws = spaces[i]](std::stop_token stop) { MakePieces(job, ws, stop); });
  } catch (const std::system_error&) {
    // No more threads to be had: the ones started and this one do it all.
  }

  // Make the next unclaimed piece whenever the one due is not ready yet.
  const auto await = [&](size_t i) {
    while (!job.done[i].load(std::memory_order_acquire)) {
      const size_t mine = job.claimed.fetch_add(1, std::memory_order_relaxed);
      if (mine >= job.pieces.size()) {
        job.done[i].wait(false, std::memory_order_acquire);
        break;
      }
      MakePiece(job, spaces[0], job.pieces[mine]);
      job.done[mine].store(true, std::memory_order_relaxed);
    }
  };
  if (job.sums) {
    // The scale waits for the loudest sum of the whole sound.
    for (size_t i = 0; i < job.pieces.size(); ++i) await(i);
    const float* sums = job.sums->get();
    float largest = 0;
    for (int64_t k = 0; k < made; ++k) largest = std::max(largest, std::fabs(sums[k]));
    const double scale = HeadroomScale(job.scale, largest, s.PeakLimit);
    int16_t* out = job.out->get();
    if (scale == job.scale) {
      for (int64_t k = 0; k < made; ++k) out[k] = ScaledSample(job.scale, sums[k]);
    } else {
      for (int64_t k = 0; k < made; ++k) out[k] = LimitedSample(scale, sums[k], s.PeakLimit);
      s.PeakGain = scale / job.scale;
    }
  }

  // Hand the pieces over in playing order.
  int shownRow = -1;  // the row whose samples the sink gets
  for (size_t i = 0; i < job.pieces.size(); ++i) {
    await(i);
    const Piece& piece = job.pieces[i];
    const int16_t* out = job.out->get() + piece.out;
    for (int r = piece.first; r <= piece.last; ++r) {
      const int begin = r == piece.first ? piece.begin : 0;
      const int end = r == piece.last ? piece.end : spr;
      if (r != shownRow) {
        if (rows && shownRow >= 0) rows->RowFinished(s.PicHeight - 1 - shownRow);
        shownRow = r;
        if (rows) rows->RowStarted(s.PicHeight - 1 - r);
      }
      const int64_t at = int64_t{r} * spr + begin;
      const int from = static_cast<int>(std::clamp<int64_t>(window.Begin - at, 0, end - begin));
      if (from < end - begin) sink.Write(std::span<const int16_t>(out + from, end - begin - from));
      out += end - begin;
    }
  }
  if (rows) rows->RowFinished(s.PicHeight - 1 - shownRow);
}

}  // namespace tessaro
