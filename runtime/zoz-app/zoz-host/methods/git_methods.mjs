// The repository, branch and task-branch methods of the workspace commands.
import { gitCheckoutBranch, gitCreateBranch, gitDeleteBranch } from "./branches.mjs";
import { gitPreviewBranch } from "./branch_preview.mjs";
import { gitPushBranch, gitSyncBranch, gitSyncPushedTaskBranch } from "./branch_publish.mjs";
import { gitZivivuvTree } from "./branch_tree.mjs";
import { isolationStatus } from "./isolation.mjs";
import { gitMergeBranches } from "./merge_branches.mjs";
import { gitProjectRelease } from "./project_release.mjs";
import { gitBranchSnapshot, gitEnsureRepo, gitSnapshot } from "./repository.mjs";
import { gitFinishTaskBranch } from "./task_finish.mjs";
import { gitPrepareTaskBranch } from "./task_prepare.mjs";
import { cleanupTaskWorktree } from "./task_worktree_cleanup.mjs";

export const gitMethods = {
  isolationStatus,
  gitEnsureRepo,
  gitSnapshot,
  gitBranchSnapshot,
  gitZivivuvTree,
  gitCreateBranch,
  gitCheckoutBranch,
  gitDeleteBranch,
  gitPushBranch,
  gitSyncBranch,
  gitSyncPushedTaskBranch,
  gitPreviewBranch,
  gitPrepareTaskBranch,
  gitFinishTaskBranch,
  cleanupTaskWorktree,
  gitMergeBranches,
  gitProjectRelease,
};
