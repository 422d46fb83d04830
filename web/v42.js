// The cash book (`cashModal`), purchase receipts and the manager approval of reductions
// (`approveFlow`, `apvWatch`).
