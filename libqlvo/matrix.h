// The matrix of a problem in its two forms, the rows and the column form kept beside them or
// alone, and the steps between them; part of the library's internal declarations (internal.h,
// which includes it where the model's types are known).
#pragma once

namespace qlvo {

// ---- the matrix in its two forms (matrix.cpp) ----------------------------------------------------
// The rows, built from the column form first when only it holds the matrix (the column form stays).
const RowStore& rowsOf(const QLVOprob_s* p);
// The rows for a change of the matrix: built first when needed; the column form is dropped.
RowStore& rowsForEdit(QLVOprob_s* p);
// ---- the rows given up by a solve (rows_dropped.cpp) ----
// The rows given up while the column form holds the matrix as it is (no lag, every column), unless
// they were built again after being given up before: rowsPending set, rowStore left without rows,
// and the rows returned for the caller to free (none when they stay).
RowStore dropRows(QLVOprob_s* p);
// The nrows empty rows of a problem held column-wise alone, made when it holds none (its rows were
// given up): for a store that appends to them.
void rowSlots(const QLVOprob_s* p);
// Rows given up, freed on a thread of the library while the caller goes on (a million rows with a buffer each take
// ~30 ms to free and ~10 ms to hand their memory back to the system), or at once when they are few;
// wait() (and the destructor) returns once they are.
class RowsFreed {
 public:
  RowsFreed() = default;
  RowsFreed(const RowsFreed&) = delete;
  RowsFreed& operator=(const RowsFreed&) = delete;
  ~RowsFreed() { wait(); }
  void start(RowStore rows, size_t entries);  // entries: the rows hold about so many
  void wait();

 private:
  struct Job;
  std::shared_ptr<Job> job_;
};

// ---- the column form kept beside the rows (colform.cpp) ----
// The rows, for rows appended from r0 on: the column form stays and takes them at the next hand-off.
RowStore& rowsForNewRows(QLVOprob_s* p, int r0);
// The rows, for changes of single entries each told to noteEntry: the column form stays.
RowStore& rowsForEntries(QLVOprob_s* p);
// Entry (row, col) of the rows set to v (0.0: removed), for the column form.
void noteEntry(QLVOprob_s* p, int row, int col, double v);
// True when row is one the column form will take whole at the next hand-off (edits of it need no note).
bool rowLags(const QLVOprob_s* p, int row);
// The column form brought up to the rows (nothing when there is none or it lags in nothing).
void colsCatchUp(QLVOprob_s* p);
// The column form when it holds the matrix as it is (no lag), else null.
const ColMatrix* colsNow(const QLVOprob_s* p);
// Columns c0 .. c0 + ncols - 1 (appended to the rows as given) into the column form kept beside the
// rows; it is dropped when they do not fit.
void colsTakeNewColumns(QLVOprob_s* p, int c0, int ncols, const int64_t* start, int64_t ncoefs, const int* rowind,
                        const double* rowcoef);
// ---- the column form of rows (transpose.cpp) ----
enum class Transposed { kDone, kNotCanonical, kStopped };
// The column form of rows[i][0 .. len[i]) (each sorted by column, without zeros; nnz entries in
// all) over ncol columns, into m, with room for spare more entries; threads share a large one.
// Asks stop every million entries or so and ends kStopped when it says yes; kNotCanonical when a
// row is not in that form (m is then of no use).
Transposed transposeRows(const Coef* const* rows, const int* len, int nrow, int ncol, size_t nnz, size_t spare,
                         ColMatrix& m, const std::function<bool()>& stop);
// The lag merged into m (rows: the rows it lags behind): entry edits, then the rows from
// lag.newRows on, in one pass over the columns moving each entry at most twice. The lag is emptied.
void mergeLag(ColMatrix& m, const RowStore& rows, ColLag& lag);
// The column form for a change in place (a copy first when it is shared); null when there is none.
ColMatrix* colsForEdit(QLVOprob_s* p);
// A fresh problem's matrix: no rows, no columns, held column-wise.
void resetMatrix(QLVOprob_s* p);
// Appends ncols columns of rowind/rowcoef (column j from start[j], the last one ending at ncoefs)
// to the column form, each sorted by row with repeats summed and zeros dropped. False (nothing
// appended) when the column form would outgrow int offsets.
bool appendColumns(ColMatrix& m, int ncols, const int64_t* start, int64_t ncoefs, const int* rowind,
                   const double* rowcoef);
// The entries of columns c0 .. c0 + ncols - 1, just appended without them (appendCols), into the
// column form while only it holds the matrix; false when they do not fit its int offsets.
bool columnsToForm(QLVOprob_s* p, int c0, int ncols, const int64_t* start, int64_t ncoefs, const int* rowind,
                   const double* rowcoef);
// Row activities A x, from whichever form holds the matrix.
std::vector<double> rowActivities(const QLVOprob_s* p, const double* x);
// Deletions in the column form (rows: old -> new or -1; columns: the deletion mask).
void colsDelRows(ColMatrix& m, const std::vector<int>& rowmap);
void colsDelCols(ColMatrix& m, const std::vector<char>& del);
void colsKeep(ColMatrix& m, int ncols);  // the first ncols columns
// New values (checked, in range) of entries the matrix holds already, set in both forms in place
// (the column form stays); false, changing nothing, when one adds or removes an entry or there is
// no column form.
bool setEntriesInPlace(QLVOprob_s* p, int64_t n, const int* rowind, const int* colind, const double* coef);

}  // namespace qlvo
