-- wrk script: POSTs a TradingView webhook; each thread stops after its share of requests.
wrk.method = "POST"
wrk.headers["Content-Type"] = "application/json"
wrk.body = '{"ticker": "MES1!", "price": 5234.5, "alert_name": "MES Long Entry", "time": "2026-12-15T14:30:00Z"}'

local per_thread = tonumber(os.getenv("REQUESTS_PER_THREAD") or "5000")
local done = 0
local failed = 0

function response(status, headers, body)
  done = done + 1
  if status ~= 200 then failed = failed + 1 end
  if done >= per_thread then wrk.thread:stop() end
end

function done_summary() end

function setup(thread) end
