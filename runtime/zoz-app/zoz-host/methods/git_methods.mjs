// The repository and branch methods of the workspace commands.
import { gitCheckoutBranch, gitCreateBranch, gitDeleteBranch } from "./branches.mjs";
import { gitZivivuvTree } from "./branch_tree.mjs";
import { isolationStatus } from "./isolation.mjs";
import { gitBranchSnapshot, gitEnsureRepo, gitSnapshot } from "./repository.mjs";

export const gitMethods = {
  isolationStatus,
  gitEnsureRepo,
  gitSnapshot,
  gitBranchSnapshot,
  gitZivivuvTree,
  gitCreateBranch,
  gitCheckoutBranch,
  gitDeleteBranch,
};
