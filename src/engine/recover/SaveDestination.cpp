/*
 * The default WriteHeld writes each held run in order, finishes the file and calls `done` at once,
 * abandoning the file if any step failed. WriteTextFile writes a whole text file into the top
 * folder through MakeFile.
 */
#include "recover/SaveDestination.h"

namespace twl {

void SaveFile::WriteHeld(HeldBytes held, ByteCount size, const ItemTimes& times, const Done& done) {
    int error = 0;
    for (const HeldBytes::Run& run : held.runs) {
        // After one run fails, the rest are skipped, so the first errno is the one reported.
        if (error == 0)
            error = WriteAt(run.offset, ConstBytes(held.bytes).subspan(run.at, run.length));
    }
    if (error == 0)
        error = Finish(size, times);
    std::string detail;
    if (error != 0) {
        detail = LastError();
        Abandon();
    }
    done(error, detail);
}

MadeItem SaveDestination::WriteTextFile(const std::string& name, const std::string& text,
                                        bool executable) {
    MadeItem made;
    // Frees the name held by KeepTopName, so this file gets it rather than a numbered one.
    m_names.LetGo(Root(), name);
    const std::unique_ptr<SaveFile> file = MakeFile(Root(), name, made);
    if (!file)
        return made;
    made.error =
        file->WriteAt(0, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    // Called even after a failed write so the file is closed; a write error still wins over
    // Finish's.
    const int finished = file->Finish(text.size(), {});
    if (made.error == 0)
        made.error = finished;
    made.detail = file->LastError();
    if (made.error != 0)
        file->Abandon();
    // Uses the name the file actually got, which may be numbered.
    if (made.error == 0 && executable)
        MakeExecutable(made.name);
    return made;
}

} // namespace twl
