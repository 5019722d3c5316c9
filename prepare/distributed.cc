#include "prepare/distributed.h"

#include <mpi.h>

#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <new>
#include <sstream>

#include "platform/exceptions.h"
#include "prepare/prepare_command.h"
#include "prepare/prepare_team.h"
#include "prepare/table_writer.h"

namespace {

// Tags of the two messages of a run's lists: its starts, then its entries.
constexpr int kStartsTag = 1;
constexpr int kEntriesTag = 2;

// MPI counts are ints: bigger messages go in pieces of at most this many bytes.
constexpr std::size_t kPieceBytes = std::size_t{1} << 30;

void SendBytes(const void* data, std::size_t bytes, int to, int tag) {
  const auto* at = static_cast<const char*>(data);
  do {
    const std::size_t piece = std::min(bytes, kPieceBytes);
    MPI_Send(at, static_cast<int>(piece), MPI_BYTE, to, tag, MPI_COMM_WORLD);
    at += piece;
    bytes -= piece;
  } while (bytes > 0);
}

void ReceiveBytes(void* data, std::size_t bytes, int from, int tag) {
  auto* at = static_cast<char*>(data);
  do {
    const std::size_t piece = std::min(bytes, kPieceBytes);
    MPI_Recv(at, static_cast<int>(piece), MPI_BYTE, from, tag, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
    at += piece;
    bytes -= piece;
  } while (bytes > 0);
}

class TMpiTeam : public TPrepareTeam {
 public:
  TMpiTeam() {
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    MPI_Comm_size(MPI_COMM_WORLD, &size);
  }

  int Rank() const override { return rank; }
  int Size() const override { return size; }

  // True once a failure has been shared by Settle, so every process knows.
  bool FailureShared() const { return shared; }

  void Settle(std::exception_ptr failure) override {
    std::string message;
    if (failure) {
      try {
        std::rethrow_exception(failure);
      } catch (const std::bad_alloc&) {
        message = "out of memory";
      } catch (const std::exception& e) {
        message = e.what();
      } catch (...) {
        message = "an unknown failure";
      }
    }
    int mine = failure ? rank : size, first = size;
    MPI_Allreduce(&mine, &first, 1, MPI_INT, MPI_MIN, MPI_COMM_WORLD);
    if (first == size) return;
    std::uint64_t length = message.size();
    MPI_Bcast(&length, 1, MPI_UINT64_T, first, MPI_COMM_WORLD);
    message.resize(length);
    MPI_Bcast(message.data(), static_cast<int>(length), MPI_CHAR, first, MPI_COMM_WORLD);
    shared = true;
    throw Exception(message);
  }

  std::string Describe(int threads) override {
    int fewest = 0, most = 0;
    MPI_Allreduce(&threads, &fewest, 1, MPI_INT, MPI_MIN, MPI_COMM_WORLD);
    MPI_Allreduce(&threads, &most, 1, MPI_INT, MPI_MAX, MPI_COMM_WORLD);
    std::string each = fewest == most ? std::to_string(most) : std::to_string(fewest) + " to " + std::to_string(most);
    return "nodeloom-prepare: the lists are computed by " + std::to_string(size) + " processes of " + each +
           (most == 1 ? " thread" : " threads") + " each";
  }

  TListShare ComputeShare(const TSimilarityRows& rows, const TNeighbourOptions& options,
                          const TProgress& progress) override {
    return ComputeShareCandidates(rows, options, size, rank, progress);
  }

  void CompleteShare(TListShare& share, const TSimilarityRows& rows, const TNeighbourOptions& options) override {
    MPI_Allreduce(MPI_IN_PLACE, share.counts.data(), static_cast<int>(share.counts.size()), MPI_UINT32_T, MPI_SUM,
                  MPI_COMM_WORLD);
    ::CompleteShare(share, rows, options);
  }

  void WriteLists(TAtomicFile* file, const TListShare& share, const std::vector<std::string>& names,
                  const std::string& title, int decimals, int threads) override {
    using TPart = std::pair<std::vector<std::size_t>, std::vector<TSimilarityRows::TPartner>>;
    auto contribution = [&](const TRowRun& run) {
      TPart part;
      part.first.push_back(0);
      AppendContribution(share, run.first, run.last, part.first, part.second);
      return part;
    };
    if (file == nullptr) {
      for (const TRowRun& run : share.runs) {
        const TPart part = contribution(run);
        const std::vector<std::uint64_t> starts(part.first.begin(), part.first.end());
        SendBytes(starts.data(), starts.size() * sizeof(std::uint64_t), 0, kStartsTag);
        SendBytes(part.second.data(), part.second.size() * sizeof(TSimilarityRows::TPartner), 0, kEntriesTag);
      }
      return;
    }
    TNeighbourOptions options;
    options.neighbours = share.neighbours;
    options.decimals = decimals;
    std::size_t next = 0;
    TNeighbourLists merged;
    WriteNeighbourListInBlocks(*file, names, title, decimals, threads, [&]() -> TListBlock {
      const TRowRun& run = share.runs[next++];
      const auto rows = static_cast<std::size_t>(run.last - run.first);
      std::vector<TPart> parts;
      parts.push_back(contribution(run));
      for (int from = 1; from < size; ++from) {
        std::vector<std::uint64_t> starts(rows + 1);
        ReceiveBytes(starts.data(), starts.size() * sizeof(std::uint64_t), from, kStartsTag);
        TPart part;
        part.first.assign(starts.begin(), starts.end());
        part.second.resize(starts.back());
        ReceiveBytes(part.second.data(), part.second.size() * sizeof(TSimilarityRows::TPartner), from, kEntriesTag);
        parts.push_back(std::move(part));
      }
      merged = MergeContributions(parts, static_cast<int>(rows), options, static_cast<int>(names.size()));
      return {merged.starts, merged.entries};
    });
  }

 private:
  int rank = 0;
  int size = 1;
  bool shared = false;
};

// The first number of the first of the variables set.
long FirstNumberOf(std::initializer_list<const char*> names) {
  for (const char* name : names) {
    if (const char* value = std::getenv(name)) return std::strtol(value, nullptr, 10);
  }
  return 0;
}

}  // namespace

bool StartedAsSeveralProcesses() {
  // mpirun of Open MPI; the PMI launchers (MPICH's, srun's); srun under PMIx.
  if (FirstNumberOf({"OMPI_COMM_WORLD_SIZE", "PMI_SIZE"}) > 1) return true;
  return std::getenv("PMIX_RANK") != nullptr && FirstNumberOf({"SLURM_NTASKS", "SLURM_NPROCS"}) > 1;
}

int RunDistributedPrepare(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  int provided = 0;
  // Only the main thread calls MPI; the computing threads never do.
  MPI_Init_thread(nullptr, nullptr, MPI_THREAD_FUNNELED, &provided);
  int status = 0;
  {
    TMpiTeam team;
    std::ostringstream kept;
    const bool leads = team.Rank() == 0;
    status = RunPrepareCommand(args, leads ? out : kept, leads ? err : kept, &team);
    if (status == kPrepareExitFailure && !team.FailureShared()) {
      // The others wait for this one at a point it will not reach: show
      // its message and end them all.
      if (!leads) {
        const std::string text = kept.str();
        const std::size_t at = text.rfind("nodeloom-prepare: error: ");
        err << (at == std::string::npos ? text : text.substr(at));
      }
      err.flush();
      MPI_Abort(MPI_COMM_WORLD, kPrepareExitFailure);
    }
  }
  MPI_Finalize();
  return status;
}
