// The placeholder page: shows that the back end answers, until the real pages come.
import { App } from "./runtime/bridge.js";

const status = document.getElementById("status");
App()
  .Greet("")
  .then(() => {
    status.textContent = "后端已连接";
    status.dataset.state = "ready";
  })
  .catch((err) => {
    status.textContent = `后端不可用：${err.message}`;
    status.dataset.state = "error";
  });
